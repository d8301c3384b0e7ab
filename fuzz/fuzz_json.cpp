// Fuzzes the JSON reader and writer: whatever parses must write and read back the same.
#include "util/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JsonParseResult parsed = parse_json(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (!parsed.ok) return 0;
    for (JsonAscii ascii : {JsonAscii::Keep, JsonAscii::Escape}) {
        JsonParseResult again = parse_json(write_json(parsed.value, ascii));
        if (!again.ok) __builtin_trap();
        // Texts with lone surrogates are written as U+FFFD, so compare a second round.
        JsonParseResult third = parse_json(write_json(again.value, ascii));
        if (!third.ok || !(third.value == again.value)) __builtin_trap();
    }
    return 0;
}
