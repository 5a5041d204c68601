// Frame lines read and written with the library's own code (formats/stack_text.h), so that
// qddiag reads exactly what the library writes.
#include "log_frames.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "demangle.h"
#include "formats/cut_text.h"
#include "formats/stack_text.h"
#include "json.h"
#include "platform/platform.h"

namespace qddiag {

namespace {

std::string Decoded(const char* text, std::size_t length) {
    std::string out(length + 1, '\0');
    out.resize(qd::DecodeFrameField(text, length, &out[0], out.size()));
    return out;
}

template <std::size_t kSize>
void Put(char (&field)[kSize], const std::string& text) {
    qd::CopyCut(text, field, kSize);
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool ReadFrameLine(std::string_view line, LogFrame* frame) {
    qd::FrameFields f;
    if (!qd::ParseFrameLine(line.data(), line.size(), &f)) return false;
    LogFrame out;
    out.index = f.index;
    out.address = f.address;
    const std::size_t at = line.find(" 0x");
    out.addressText = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
    out.module = Decoded(f.module, f.moduleLength);
    if (out.module == "?") out.module.clear();
    out.offset = f.offset;
    const std::string written(f.function != nullptr ? f.function : "", f.functionLength);
    out.function = DemangledName(written);
    out.demangled = out.function != written;
    out.file = Decoded(f.file != nullptr ? f.file : "", f.fileLength);
    out.line = f.line;
    out.buildId.assign(f.buildId != nullptr ? f.buildId : "", f.buildIdLength);
    *frame = out;
    return true;
}

std::string FrameLineText(const LogFrame& frame) {
    auto info = std::make_unique<qd::FrameInfo>();
    std::memset(info.get(), 0, sizeof *info);
    info->address = static_cast<std::uintptr_t>(frame.address);
    info->offset = static_cast<std::uintptr_t>(frame.offset);
    Put(info->modulePath, frame.module);
    Put(info->buildId, frame.buildId);
    Put(info->function, frame.function);
    Put(info->file, frame.file);
    info->line = static_cast<int>(frame.line);
    char line[qd::kFrameLineMax + 1];
    const std::size_t n = qd::FormatFrameLine(line, sizeof line, frame.index, *info, true, "");
    std::string text(line, n);
    // The writer's address is as wide as its own pointers: the log's is kept as it was.
    if (!frame.addressText.empty()) {
        const std::size_t at = text.find(" 0x");
        text.replace(at + 1, text.find(' ', at + 1) - at - 1, frame.addressText);
    }
    return text;
}

void FramesJson(JsonWriter& j, const char* key, const std::vector<LogFrame>& frames) {
    j.BeginArray(key);
    for (const LogFrame& f : frames) {
        j.BeginObject();
        j.Number("index", f.index);
        j.String("address", Hex(f.address));
        j.StringOrNull("module", f.module);
        j.String("offset", Hex(f.offset));
        j.StringOrNull("function", f.function);
        j.StringOrNull("file", f.file);
        if (f.line > 0)
            j.Number("line", f.line);
        else
            j.Null("line");
        j.StringOrNull("buildId", f.buildId);
        j.Bool("symbolized", f.symbolized);
        j.EndObject();
    }
    j.EndArray();
}

}  // namespace qddiag
