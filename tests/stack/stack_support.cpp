// The stack tests' support: real clients run in fresh folders, and their logs read back as
// records with the library's own readers of message and frame lines.
#include "stack_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "files.h"
#include "formats/log_line.h"
#include "formats/stack_text.h"
#include "library_files.h"

namespace stacktest {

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
    frame->file = Decoded(f.file != nullptr ? f.file : "", f.fileLength);
    frame->line = f.line;
    frame->buildId.assign(f.buildId != nullptr ? f.buildId : "", f.buildIdLength);
    return true;
}

// A message line as the library writes it, read with its own reader.
bool IsMessageLine(const std::string& line) {
    qd::LogLineFields fields{};
    return qd::ParseLogLine(line, &fields);
}

ClientFacts ReadFacts(const std::string& out) {
    ClientFacts f;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        std::string a, b;
        if (word == "lines") {
            in >> f.leafLine >> f.middleLine >> f.outerLine;
        } else if (word == "returns" && in >> a >> b) {
            f.leafReturn = std::strtoull(a.c_str(), nullptr, 16);
            f.middleReturn = std::strtoull(b.c_str(), nullptr, 16);
        } else if (word == "base" && in >> a) {
            f.base = std::strtoull(a.c_str(), nullptr, 16);
        } else if (word == "functions") {
            for (unsigned long long& fn : f.functions) {
                if (in >> a) fn = std::strtoull(a.c_str(), nullptr, 16);
            }
        } else if (word == "libraries") {
            in >> f.libdwLoaded >> f.debuginfodLoaded;
        }
    }
    return f;
}

}  // namespace

// The log's records: each message line with the frame lines after it. *stray counts the lines
// after the header that are neither.
std::vector<Record> Records(const std::string& text, int* stray) {
    std::vector<Record> records;
    const std::vector<std::string> lines = qdtest::Lines(text);
    *stray = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        Frame frame;
        if (IsMessageLine(lines[i])) {
            records.push_back(Record{lines[i], {}});
        } else if (!records.empty() && ReadFrame(lines[i], &frame) &&
                   frame.index == static_cast<int>(records.back().frames.size())) {
            records.back().frames.push_back(frame);
        } else {
            ++*stray;
        }
    }
    return records;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// The client copied into a fresh folder with a profile of these extra options (after the
// engine off and log mode), and nothing started yet.
ClientRun Place(const Client& client, const std::vector<std::string>& options,
                const std::string& tag) {
    ClientRun run;
    run.dir = qdtest::FreshDir(tag);
    run.exe = run.dir + BaseName(client.path);
    qdtest::CopyProgram(client.path, run.exe);
    for (const std::string& c : client.companions)
        qdtest::WriteFile(run.dir + BaseName(c), qdtest::ReadFile(c));
    std::vector<std::string> profile = {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"};
    profile.insert(profile.end(), options.begin(), options.end());
    qdtest::WriteFile(run.dir + qdtest::kIniFile, qdtest::ProfileText(profile));
    return run;
}

qdtest::ChildOptions OptionsFor(const ClientRun& run, const std::string& name) {
    qdtest::ChildOptions o;
    o.cwd = run.dir;
    o.stdoutPath = run.dir + name + ".out";
    o.stderrPath = run.dir + name + ".err";
    return o;
}

void Finish(ClientRun* run, const std::string& name) {
    run->out = qdtest::ReadFile(run->dir + name + ".out");
    run->err = qdtest::ReadFile(run->dir + name + ".err");
    run->log = qdtest::ReadFile(run->dir + qdtest::kLogFile);
    run->facts = ReadFacts(run->out);
}

ClientRun RunClient(const Client& client, const std::vector<std::string>& args,
                    const std::vector<std::string>& options, const std::vector<std::string>& env) {
    ClientRun run = Place(client, options, qdtest::CurrentTestTag());
    qdtest::ChildOptions o = OptionsFor(run, "client");
    o.env = env;
    qdtest::Child child(run.exe, args, o);
    run.status = child.Wait(kDeadlineMs);
    Finish(&run, "client");
    return run;
}

#ifdef _WIN32
Client ChainClient() { return Client{QD_STACK_CLIENT, {QD_STACK_LIBRARY}}; }
#else
Client ChainClient() { return Client{QD_STACK_CLIENT, {}}; }
#endif

// The first three frames are the chain, innermost first, with the client's return addresses
// and offsets from the client's module.
void ExpectChain(const ClientRun& run, const Record& r) {
    ASSERT_GE(r.frames.size(), 3u) << run.log;
    const std::string module = BaseName(run.exe);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.frames[i].module, module) << run.log;
        EXPECT_EQ(r.frames[i].offset, r.frames[i].address - run.facts.base) << run.log;
    }
    EXPECT_EQ(r.frames[1].address, run.facts.leafReturn) << run.log;
    EXPECT_EQ(r.frames[2].address, run.facts.middleReturn) << run.log;
}

void ExpectNamesAndLines(const ClientRun& run, const Record& r) {
    ASSERT_GE(r.frames.size(), 3u) << run.log;
    const char* names[] = {"ChainLeaf", "ChainMiddle", "ChainOuter"};
    const int lines[] = {run.facts.leafLine, run.facts.middleLine, run.facts.outerLine};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.frames[i].function, names[i]) << run.log;
        EXPECT_EQ(BaseName(r.frames[i].file), "stack_client.c") << run.log;
        EXPECT_EQ(r.frames[i].line, lines[i]) << run.log;
    }
}

Record OnlyRecord(const ClientRun& run) {
    int stray = 0;
    const std::vector<Record> records = Records(run.log, &stray);
    EXPECT_EQ(stray, 0) << run.log;
    EXPECT_EQ(records.size(), 1u) << run.log;
    return records.empty() ? Record{} : records[0];
}

}  // namespace stacktest
