#pragma once
// The program's entry operation and the start-up helpers it is made of.

#include <QString>
#include <QStringList>

namespace skava {

// Runs the program: log, command line, application object, fast path or
// launcher, event loop. Returns the process's exit status.
int main(int argc, char** argv);

// The accepted media files of a command line (the arguments after the
// program's path): each argument naming an existing media file, in order;
// failing that, all arguments joined by single blanks when that names one.
QStringList parse_cli_files(const QStringList& arguments);

// A list as the log writes it: ['a', 'b'].
QString format_path_list(const QStringList& paths);

// The application icon: beside the executable (a run from the build tree),
// else in the installed data folder; empty when there is none.
QString find_icon_path(const QString& application_dir);

}  // namespace skava
