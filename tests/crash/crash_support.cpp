// The crash tests' support: clients run in fresh folders, their logs read back with the
// library's own readers.
#include "crash_support.h"

#include <cstdlib>
#include <sstream>

#include "files.h"
#include "formats/stack_text.h"
#include "library_files.h"

namespace crashtest {

namespace {

std::string Decoded(const char* text, std::size_t length) {
    std::string out(length + 1, '\0');
    out.resize(qd::DecodeFrameField(text, length, &out[0], out.size()));
    return out;
}

bool ReadFrame(const std::string& line, Frame* frame) {
    qd::FrameFields f;
    if (!qd::ParseFrameLine(line.data(), line.size(), &f)) return false;
    frame->index = f.index;
    frame->address = f.address;
    frame->module = Decoded(f.module, f.moduleLength);
    frame->offset = f.offset;
    frame->function.assign(f.function != nullptr ? f.function : "", f.functionLength);
    frame->buildId.assign(f.buildId != nullptr ? f.buildId : "", f.buildIdLength);
    return true;
}

bool ReadMessage(const std::string& line, Record* r) {
    qd::LogLineFields f{};
    if (!qd::ParseLogLine(line, &f)) return false;
    r->line = line;
    r->kind = f.kind;
    r->counter = f.counter;
    r->path.assign(f.path);
    r->lineNumber = f.line;
    r->text.assign(f.text);
    return true;
}

void ReadFacts(ClientRun* run) {
    std::istringstream in(run->out);
    std::string word;
    while (in >> word) {
        std::string value;
        if (word == "innermost" && in >> value)
            run->innermost = std::strtoull(value.c_str(), nullptr, 16);
        if (word == "base" && in >> value) run->base = std::strtoull(value.c_str(), nullptr, 16);
        if (word == "thread" && in >> value)
            run->thread = std::strtoull(value.c_str(), nullptr, 16);
    }
}

}  // namespace

std::vector<Record> Records(const std::string& log, int* stray) {
    std::vector<Record> records;
    const std::vector<std::string> lines = qdtest::Lines(log);
    *stray = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        Record r;
        Frame frame;
        if (ReadMessage(lines[i], &r)) {
            records.push_back(r);
        } else if (!records.empty() && ReadFrame(lines[i], &frame) &&
                   frame.index == static_cast<int>(records.back().frames.size())) {
            records.back().frames.push_back(frame);
        } else {
            ++*stray;
        }
    }
    return records;
}

std::vector<Record> RecordsOfKind(const std::string& log, int kind) {
    int stray = 0;
    std::vector<Record> all = Records(log, &stray);
    std::vector<Record> kept;
    for (const Record& r : all)
        if (r.kind == kind) kept.push_back(r);
    return kept;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

ClientRun Place(const std::string& client, const std::vector<std::string>& options,
                const std::string& tag, const std::vector<std::string>& companions) {
    ClientRun run;
    run.dir = qdtest::FreshDir(tag);
    run.exe = run.dir + BaseName(client);
    qdtest::CopyProgram(client, run.exe);
    for (const std::string& c : companions) qdtest::CopyProgram(c, run.dir + BaseName(c));
    std::vector<std::string> profile = {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"};
    profile.insert(profile.end(), options.begin(), options.end());
    qdtest::WriteFile(run.dir + qdtest::kIniFile, qdtest::ProfileText(profile));
    return run;
}

qdtest::ChildOptions OptionsFor(const ClientRun& run) {
    qdtest::ChildOptions o;
    o.cwd = run.dir;
    o.stdoutPath = run.dir + "client.out";
    o.stderrPath = run.dir + "client.err";
    return o;
}

void Finish(ClientRun* run, int status) {
    run->status = status;
    run->out = qdtest::ReadFile(run->dir + "client.out");
    run->err = qdtest::ReadFile(run->dir + "client.err");
    run->log = qdtest::ReadFile(run->dir + qdtest::kLogFile);
    ReadFacts(run);
}

ClientRun RunClient(const std::string& client, const std::vector<std::string>& args,
                    const std::vector<std::string>& options, const std::string& tag,
                    const std::vector<std::string>& companions) {
    ClientRun run = Place(client, options, tag, companions);
    qdtest::Child child(run.exe, args, OptionsFor(run));
    Finish(&run, child.Wait(kDeadlineMs));
    return run;
}

}  // namespace crashtest
