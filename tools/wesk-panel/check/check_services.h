// A services table that records every call a module makes into it.
//
// Each of the twelve entries appends one `ServiceCall` with its name and
// arguments; `InstallElements` also does what a module relies on: it puts
// a fake image record, whose size sits four bytes in, into the root's
// first work word. Every other slot records an unsupported call by its
// offset. The latest table made, or the one last activated, records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/panel_services.h"

namespace wesk::panel_tool {

struct ServiceCall {
    std::string entry;                      // "QueryElements", ..., or "unsupported"
    std::vector<std::uintptr_t> arguments;  // in the order the entry takes them
    bool operator==(const ServiceCall&) const = default;
};

std::string describe(const std::vector<ServiceCall>& calls);

struct FakeImageRecord {
    std::uint32_t tag;
    std::int32_t width;
    std::int32_t height;
};

class RecordingServices {
public:
    RecordingServices();
    ~RecordingServices();

    const PanelServices* table() const { return &places_[current_]; }

    // This table records from now on.
    void activate();

    // Moves the table to its other place and returns it there; the place it
    // left now notes every call in `stale_calls` by entry name before it
    // serves it as the table would.
    const PanelServices* move();
    std::vector<std::string> stale_calls;

    std::vector<ServiceCall> calls;
    std::uint32_t query_result = 0;
    std::uint32_t send_event_result = 0;
    // What RefreshVariable writes into a variable's value field.
    std::function<void(ModuleVariable&)> refresh = [](ModuleVariable&) {};
    // The image record InstallElements hands the root.
    FakeImageRecord background_image{0x1A9E, 302, 302};

private:
    PanelServices live_;
    PanelServices stale_;
    PanelServices places_[2];
    int current_ = 0;
};

}  // namespace wesk::panel_tool
