#pragma once

// Ends the application as a normal quit when the system asks it to (SIGTERM, SIGINT, SIGHUP on
// POSIX; a console close or a logoff on Windows), so that aboutToQuit runs and pending writes
// reach the disk.

class QCoreApplication;

// Call once, after the application object is made.
void quitOnTermination(QCoreApplication &app);
