// Building blocks of a mouse area list: a group begin, click zones, a
// group end and the end of the list, in that order.
#pragma once

#include <array>

#include "frame/gauge_records.h"

namespace wesk::mouse {

constexpr MouseArea group_begin(std::uint32_t help_id) {
    return {.kind = mouse_group_begin,
            .box = {},
            .cursor = cursor_none,
            .help_id = help_id,
            .trigger_flags = 0,
            .event_id = 0,
            .function = nullptr,
            .data = nullptr};
}

// A zone that sends `event_id` with value 0 when clicked.
constexpr MouseArea click_zone(MouseBox box, std::uint32_t event_id) {
    return {.kind = mouse_click_zone,
            .box = box,
            .cursor = cursor_hand,
            .help_id = 0,
            .trigger_flags = trigger_left_click,
            .event_id = event_id,
            .function = nullptr,
            .data = nullptr};
}

inline constexpr MouseArea group_end = {.kind = mouse_group_end,
                                        .box = {},
                                        .cursor = cursor_none,
                                        .help_id = 0,
                                        .trigger_flags = 0,
                                        .event_id = 0,
                                        .function = nullptr,
                                        .data = nullptr};

inline constexpr MouseArea end_of_list = {.kind = mouse_end_of_list,
                                          .box = {},
                                          .cursor = cursor_none,
                                          .help_id = 0,
                                          .trigger_flags = 0,
                                          .event_id = 0,
                                          .function = nullptr,
                                          .data = nullptr};

// The whole gauge as one help region, without click zones.
constexpr std::array<MouseArea, 3> help_region(std::uint32_t help_id) {
    return {group_begin(help_id), group_end, end_of_list};
}

}  // namespace wesk::mouse
