#pragma once

#include <juce_core/juce_core.h>

namespace torvane::test
{
struct ProgramRun
{
    int exitCode;
    juce::String output; // stdout and stderr together, as a user sees them
};

/** Runs a built program with the given arguments and waits for it. A program that cannot
    start, or is still running after the timeout (it is killed then), reports exit code -1. */
inline ProgramRun runProgram (const juce::String& program, const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command{program};
    command.addArray (args);
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "could not start " + program};
    auto text = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return {-1, text + "\n" + program + " did not finish in " + juce::String (timeoutMs / 1000) + " s"};
    }
    return {(int) process.getExitCode(), text};
}
} // namespace torvane::test
