#pragma once
// What speaker play changes on its terminal, given back on every way out: a
// return, an exception, a signal that ends the process, Ctrl-Z (and set
// again on fg). Two changes, each held by an object while it lives:
//   RawKeys     standard input in raw mode (no echo, keys one at a time;
//               Ctrl-C still a signal), for the keys while playing;
//   FullScreen  the alternate screen of standard error's terminal with the
//               cursor hidden, for the live view.
// One set of signal handlers serves both and then passes each signal on to
// the handler from before (speaker's own stop, or the default action).
#include <string_view>

namespace console {

// Columns and rows of standard error's terminal (0 where it does not say);
// false when it is not a terminal.
bool TerminalSize(int& columns, int& rows);
// Whether speaker is standard error's terminal's foreground job (true where
// it is no terminal): a job in the background keeps off the terminal.
bool InForeground();
// Makes the changes that wait for the foreground, once speaker is there: a
// job that runs is brought back by fg without a signal, so the view, the
// progress line and the keys each ask as they go.
void TakeTerminal();

class RawKeys {
public:
    RawKeys();  // does nothing when standard input is not a terminal; in the background, waits for fg
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;
    bool active() const { return active_; }
    // Whether the raw mode is set now: not while speaker is a job in the
    // background, nor while the terminal is lent; keys are read only then.
    static bool Made();
    // The terminal's own mode while another program has it (the edit key's
    // editor), and raw again after.
    void Suspend();
    void Resume();

private:
    bool active_ = false;
};

class FullScreen {
public:
    FullScreen();
    ~FullScreen();
    FullScreen(const FullScreen&) = delete;
    FullScreen& operator=(const FullScreen&) = delete;
    // Whether the screen is to be drawn whole (after fg), once.
    static bool TakeRedraw();
    // A signal ending the process has already given the screen back:
    // nothing more is drawn.
    static bool Gone();
    // Writes `text` to the screen unless it is gone.
    static void Draw(std::string_view text);
    // The terminal's own screen while another program has it, and the
    // alternate screen again after, to be drawn whole.
    void Suspend();
    void Resume();
};

}  // namespace console
