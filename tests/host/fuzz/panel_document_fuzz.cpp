// libFuzzer target: any bytes as a panel.cfg document. An exact document
// gives back the bytes it was read from, its lines' spans cover the file
// one after another, and an edit touches only its own lines: a line
// inserted and taken out again gives back the bytes, a value changed
// leaves every other line as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "panel_cfg/document.h"

namespace {

using wesk::panel_cfg::Document;

void require(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Document document = Document::read(bytes);
    require(!document.edited());
    if (!document.exact()) return 0;
    require(document.bytes() == bytes);

    std::size_t at = document.size() == 0 ? size : document.span_read(0).offset;
    for (std::size_t i = 0; i < document.size(); ++i) {
        require(document.span_read(i).offset == at);
        at += document.span_read(i).size;
        require(i + 1 == document.size() || !document.line(i).end.empty());
    }
    require(at == size);

    const std::size_t line = size == 0 ? 0 : data[0] % (document.size() + 1);
    Document inserted = document;
    inserted.insert_line(line, "gauge99=Wesk_OAT!Wesk, 1, 2 ; added");
    inserted.remove_line(line);
    require(inserted.bytes() == bytes);

    if (line < document.size() && document.lexed(line).kind == wesk::panel_cfg::LineKind::entry) {
        Document changed = document;
        changed.set_value(line, "42");
        require(changed.lexed(line).value == "42");
        for (std::size_t i = 0; i < document.size(); ++i) {
            if (i == line) continue;
            require(changed.line(i).text == document.line(i).text && changed.line(i).end == document.line(i).end);
        }
        require(changed.line(line).end == document.line(line).end);
        require(changed.lexed(line).comment == document.lexed(line).comment);
    }
    return 0;
}
