#ifndef RGL_SCENE_PROCEDURAL_PROGRAMS_H
#define RGL_SCENE_PROCEDURAL_PROGRAMS_H

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parse/limits.h"

namespace rgl {

// The helper programs of Procedural "RunProgram" (and the host that runs the libraries of
// "DynamicLoad"), each started on first use and kept running for the frame. Each request is
// one line on the program's standard input, "detail data\n"; the program answers with RIB on
// its standard output ended by the byte 0xFF. A program is started with posix_spawnp (no
// shell; found on PATH as execvp finds it) with its standard error left as rgl's own.
class ProgramRunner {
  public:
    explicit ProgramRunner(int timeoutMs = kProceduralTimeoutMs) : timeoutMs_(timeoutMs) {}
    ~ProgramRunner();
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    void setTimeout(int ms) { timeoutMs_ = ms; }

    struct Answer {
        bool ok = false;
        std::string rib;    // the answer without its 0xFF
        std::string error;  // why there is none, for a message
    };
    // Asks the program argv (argv[0] the program, the rest its arguments) for one piece of RIB.
    // A program that could not start, ended, took longer than the time-out to answer, or
    // answered more than kMaxProceduralAnswerBytes is stopped and not asked again this frame.
    Answer ask(const std::vector<std::string>& argv, double detail, std::string_view data);

    // Closes every program's input and waits briefly for each to end; what lingers is killed.
    void closeAll();

  private:
    struct Program {
        int pid = -1;
        int in = -1;          // our end of its standard input
        int out = -1;         // our end of its standard output
        std::string pending;  // bytes read past the last answer
    };
    static std::string key(const std::vector<std::string>& argv);
    bool start(const std::vector<std::string>& argv, Program& p, std::string& error);
    void stop(Program& p, bool kill);
    std::string exitText(Program& p, bool kill);

    int timeoutMs_;
    std::map<std::string, Program> running_;
    std::set<std::string> failed_;
};

// Splits a RunProgram command on blanks (spaces and tabs); there is no quoting.
std::vector<std::string> splitCommand(std::string_view command);

}  // namespace rgl

#endif
