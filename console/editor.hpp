#pragma once
// play --view's edit key: the tune file in the user's editor ($VISUAL, else
// $EDITOR, else vi) at a row, run as `EDITOR +LINE FILE`, which vi, nano and
// emacs take, while the sound plays on. The view and the keys' raw mode give
// the terminal to it while it runs, and take it back when it ends.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "console/live_view.hpp"
#include "console/terminal.hpp"

namespace console {

class Editor {
public:
    Editor(const std::string& path, std::uint32_t line, LiveView& view, RawKeys& keys);
    // Waits for the editor to end (the terminal is its until then).
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Whether the editor runs still; once it has ended, the view and the
    // keys have the terminal again.
    bool Running();
    // Once it has ended: why it could not be run, in a line; empty when it ran.
    const std::string& problem() const { return problem_; }

private:
    void Ended(int status);
    LiveView& view_;
    RawKeys& keys_;
    std::string command_;
    pid_t pid_ = -1;
    std::string problem_;
};

}  // namespace console
