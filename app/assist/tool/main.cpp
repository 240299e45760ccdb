// tarnix-assist: developer commands for the assistant's grounding (not
// installed).
//
//   tarnix-assist passages FILE... --question TEXT --budget N [--fixed-cost N] [--answer FILE]
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include "assist/tool/passages_command.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.front() != QLatin1StringView("passages")) {
        err << "usage: tarnix-assist passages FILE... --question TEXT --budget N [--fixed-cost N] "
               "[--answer FILE]\n";
        return 2;
    }
    arguments.removeFirst();
    return tarnix::assist::tool::runPassages(arguments, out, err);
}
