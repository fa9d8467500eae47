// Reading what the user hands the tool: panel.cfg files, scenarios,
// bitmaps. Each must be a regular file no larger than its kind's largest
// size; a FIFO, a device, a folder or a file past the size is refused
// before a byte is read, so that no input can hang the tool or fill its
// memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wesk::panel_tool {

// The largest text file (a panel.cfg, a scenario) the tool reads: far past
// any real panel, yet small enough that a mistaken file is refused at once.
inline constexpr std::size_t largest_text_file = 16 * 1024 * 1024;

// The bytes of the regular file at `path`, if it holds at most `largest`
// bytes; otherwise nothing, with "<path>: <why>" in `error`.
std::optional<std::vector<std::byte>> read_input_file(const std::string& path, std::size_t largest, std::string& error);

// The same for a text file, its bytes as they are (no decoding: messages
// show what they quote through text::shown). Text in UTF-16, which no
// reader of the tool takes, is refused with that said.
std::optional<std::string> read_input_text(const std::string& path, std::size_t largest, std::string& error);

// Every file this command has read (the readers above note each one), and
// the inputs read some other way (a module the loader opens): no output may
// be written over one of them.
void note_input(const std::string& path);
const std::vector<std::string>& inputs_read();

// Why the file at `path` cannot stand as a file to read or write (it is a
// folder, a FIFO, a device, a socket): "is a device, not a regular file";
// empty when it is a regular file, or when nothing is there.
std::string not_a_regular_file(const std::string& path);

}  // namespace wesk::panel_tool
