#pragma once

// Toasts and snack bars: they float above pages and overlays and close by themselves; showing or
// hiding one never changes the page stack.

#include "platform/timing.h"
#include <QString>
#include <QWidget>
#include <chrono>

enum class SnackKind { Error, Warning, Success };

// A toast 350 wide and at least 80 high (as high as its message needs) at the bottom of the window:
// it slides in, then stays whole for timing::toast, then goes. Toasts shown together stack
// upwards, the oldest at the bottom, and close up when one goes.
void snackBarError(const QString &message, QWidget *screen);
void snackBarWarning(const QString &message, QWidget *screen);
void snackBarSuccess(const QString &message, QWidget *screen);

// A snack bar at the top centre for 8 s; show it with showSnackBar.
QWidget *rectangleSnackBar(const QString &title, const QString &message, SnackKind kind);
// Takes ownership and floats the snack bar above everything until its time is over.
void showSnackBar(QWidget *snack);

// The frame's loading overlay: one centred dark toast at a time, 2 s, fading over 200 ms.
namespace loadingOverlay {
void showToast(const QString &text);
void showErrorToast(const QString &text); // with a cross icon above the text
void dismiss();
// The toast shown now, or null (tests).
QWidget *current();
} // namespace loadingOverlay

namespace timing {
// How long the floating messages stay.
inline Duration toast{std::chrono::milliseconds(1000)};      // a toast at rest, after its slide
inline Duration toastSlide{std::chrono::milliseconds(1500)}; // the slide in from below
inline Duration snack{std::chrono::milliseconds(8000)};
inline Duration loadingToast{std::chrono::milliseconds(2000)};
} // namespace timing

// The window the floating messages are shown in; set by the frame (falls back to the active window).
void setMessageWindow(QWidget *window);
