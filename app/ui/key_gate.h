#pragma once
// One physical press of a key is one press for the program, however long the
// key is held and wherever the focus goes meanwhile. Every key event of the
// application passes this gate before the widget it is for; the gate keeps
// the state of each physical key and
// - takes a press of a key that is down for a repeat, whatever its repeat
//   flag, and so a press straight after its own key's release with the
//   release's time stamp: under X a held key repeats as such a pair, and Qt
//   leaves many of them unmarked (through XTEST under Xvfb, most of them on
//   a busy machine);
// - gives the repeats of a hold to no widget but the one it began on: the
//   widget that takes the focus meanwhile gets no press of it (Tab excepted,
//   whose repeats walk the focus on);
// - drops the repeats of Space, Return and Enter where they would act again:
//   they still type a space into a text field, and Return or Enter a line
//   break into a multi-line one;
// - counts every release, whatever modifiers are held with it.
// Other repeats pass, so a held letter or arrow repeats in a field as ever;
// so do all repeats in a surface that handles its keys itself (see
// passHeldKeysTo).
// The widgets themselves act on a press only when it is not marked a repeat.
// A button that clicks on the release of Space clicks on the first release
// of a hold, which may be that of a repeat X left unmarked: still once.

class QWidget;

namespace quenvex::ui {

// Starts the gate for the application (once; the kit's focusable widgets
// call it when made).
void installKeyGate();

// `host`, and every widget in it, takes the repeats of a key held on it as
// the window system sends them: a surface that handles its keys itself, as a
// web page does (a held Space scrolls on and types into a password field, a
// held Return presses a page's button again, as in any browser). The rest of
// the gate holds there too: a key already down when the focus comes in is no
// press for it, and every release counts.
void passHeldKeysTo(QWidget* host);

}  // namespace quenvex::ui
