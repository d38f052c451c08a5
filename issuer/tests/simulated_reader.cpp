/*
 * Starts readersim as a child process and reaches it through its control channel, and runs other
 * build-tree programs under /bin/sh with their input and error output carried in files of the
 * test's temporary folder. Start must come before Ctl, Put or Saved, which all reach the simulator
 * through the path in `control`. Put and Saved pass cards as card-image files in that folder, so
 * each call overwrites the file of the one before.
 */
#include "simulated_reader.h"

#include <sstream>

#include <gtest/gtest.h>

#include "zelk/readersim/card_image.h"
#include "zelk/readersim/simulator.h"

namespace zelk::issuer::testing {

void SimulatedReader::Start(const std::vector<std::string>& args)
{
    // The fixed options come first and the caller's `args` follow them on the command line.
    std::vector<std::string> all{"--com", "1", "--control", control, "--serial", "1A2B3C4D"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(process_.start(testsupport::programPath("readersim"), all));
    // Waits up to 10000 ms for the ready line; a fatal failure only ends Start, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(process_.waitForLine("readersim: ready", 10000)) << process_.output();
}

std::string SimulatedReader::Ctl(const std::string& line)
{
    std::string error;
    const auto reply = sim::controlRequest(control, line, 5000, &error);
    // A missing reply becomes text starting "no reply", so a caller's starts_with("ok") check
    // fails instead of reading an empty optional.
    return reply ? *reply : "no reply: " + error;
}

void SimulatedReader::Put(const sim::Card* card)
{
    // The field is emptied first, so a null card leaves no card at all.
    ASSERT_TRUE(Ctl("remove all").starts_with("ok"));
    if (!card)
        return;
    std::string error;
    ASSERT_TRUE(sim::saveCardImage(*card, dir.file("put.txt"), &error)) << error;
    const std::string reply = Ctl("put " + dir.file("put.txt"));
    ASSERT_TRUE(reply.starts_with("ok")) << reply;
}

std::unique_ptr<sim::Card> SimulatedReader::Saved(const std::string& uidHex)
{
    const std::string reply = Ctl("save " + uidHex + " " + dir.file("saved.txt"));
    // These checks are not fatal: the load below still runs, and the caller must check the
    // returned pointer.
    EXPECT_TRUE(reply.starts_with("ok")) << reply;
    std::string error;
    auto card = sim::loadCardImage(dir.file("saved.txt"), &error);
    EXPECT_TRUE(card) << error;
    return card;
}

ProgramRun RunProgram(const testsupport::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, unsigned timeoutMs)
{
    dir.write("stdin.txt", input);
    // The shell execs the program with $0 as its path and "$@" as `args`, reading stdin.txt and
    // writing standard error to stderr.txt; standard output stays on the pipe that output() reads.
    std::vector<std::string> shell{
        "-c", "exec \"$0\" \"$@\" <'" + dir.file("stdin.txt") + "' 2>'" + dir.file("stderr.txt") + "'",
        testsupport::programPath(program)};
    shell.insert(shell.end(), args.begin(), args.end());
    testsupport::Process run;
    ProgramRun r;
    // When the shell cannot start, the result keeps status -1 and empty outputs.
    if (!run.start("/bin/sh", shell))
        return r;
    r.status = run.wait(timeoutMs);
    r.out = run.output();
    r.err = dir.read("stderr.txt");
    return r;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline and a final newline adds no empty line: "a\nb\n" gives {"a",
    // "b"}.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace zelk::issuer::testing
