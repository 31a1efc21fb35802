#pragma once
// Whether a window can be opened here. Without a usable display the toolkit
// ends the process instead of failing, so the program and the About
// library ask this first.

namespace tq {

// True when the platform that QT_QPA_PLATFORM names (each of its
// ';'-separated choices, in turn) can be used: offscreen, minimal and vnc
// need no display; xcb and wayland need theirs to accept a connection;
// any other name is not trusted. With it unset: a Wayland or X display
// named by the environment that accepts a connection.
bool WindowDisplayAvailable();

}  // namespace tq
