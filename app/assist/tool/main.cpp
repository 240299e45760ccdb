// tarnix-assist: developer commands for the assistant (not installed).
//
//   tarnix-assist passages FILE... --question TEXT --budget N [--fixed-cost N] [--answer FILE]
//   tarnix-assist tokens [--spaces] FILE
//   tarnix-assist lines FILE
//   tarnix-assist compare ORIGINAL CHANGED [--words] [--ignore-spacing]
//   tarnix-assist serve-double --dialect ollama|openai [--port N] [--model NAME]... [--answer TEXT]
//                              [--pause MS]
//   tarnix-assist stream QUESTION [--runtime R] [--url URL] [--model NAME] [--system TEXT]
//   tarnix-assist convert NAME FILE
//   tarnix-assist suggest FILE
//   tarnix-assist amounts FILE...
//   tarnix-assist calc FILE... [--tick IDS] [--subtract IDS] [--people N] [--shares SPEC] [--match]
//   tarnix-assist load FILE... [--cancel-after N] [--text]
//   tarnix-assist selection [--after SECONDS]
//   tarnix-assist ask [--file FILE]... [--text FILE]... [--request] [--window] [--runtime R]
//                     [--url URL] [--model NAME] QUESTION
//   tarnix-assist brief FILE
//   tarnix-assist check BRIEF [DRAFT]
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "assist/tool/amounts_command.h"
#include "assist/tool/calc_command.h"
#include "assist/tool/check_commands.h"
#include "assist/tool/compare_commands.h"
#include "assist/tool/convert_command.h"
#include "assist/tool/load_command.h"
#include "assist/tool/model_commands.h"
#include "assist/tool/passages_command.h"
#include "assist/tool/selection_command.h"
#include "assist/tool/tool_application.h"

int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> app =
        tarnix::assist::tool::makeToolApplication(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1StringView("passages"))
        return tarnix::assist::tool::runPassages(arguments, out, err);
    if (command == QLatin1StringView("tokens"))
        return tarnix::assist::tool::runTokens(arguments, out, err);
    if (command == QLatin1StringView("serve-double"))
        return tarnix::assist::tool::runServeDouble(arguments, out, err);
    if (command == QLatin1StringView("stream"))
        return tarnix::assist::tool::runStream(arguments, out, err);
    if (command == QLatin1StringView("ask"))
        return tarnix::assist::tool::runAsk(arguments, out, err);
    if (command == QLatin1StringView("lines"))
        return tarnix::assist::tool::runLines(arguments, out, err);
    if (command == QLatin1StringView("compare"))
        return tarnix::assist::tool::runCompare(arguments, out, err);
    if (command == QLatin1StringView("convert"))
        return tarnix::assist::tool::runConvert(arguments, out, err);
    if (command == QLatin1StringView("suggest"))
        return tarnix::assist::tool::runSuggest(arguments, out, err);
    if (command == QLatin1StringView("amounts"))
        return tarnix::assist::tool::runAmounts(arguments, out, err);
    if (command == QLatin1StringView("calc"))
        return tarnix::assist::tool::runCalc(arguments, out, err);
    if (command == QLatin1StringView("load"))
        return tarnix::assist::tool::runLoad(arguments, out, err);
    if (command == QLatin1StringView("selection"))
        return tarnix::assist::tool::runSelection(arguments, out, err);
    if (command == QLatin1StringView("brief"))
        return tarnix::assist::tool::runBrief(arguments, out, err);
    if (command == QLatin1StringView("check"))
        return tarnix::assist::tool::runCheck(arguments, out, err);
    err << "usage: tarnix-assist passages FILE... --question TEXT --budget N [--fixed-cost N] "
           "[--answer FILE]\n"
           "       tarnix-assist tokens [--spaces] FILE\n"
           "       tarnix-assist lines FILE\n"
           "       tarnix-assist compare ORIGINAL CHANGED [--words] [--ignore-spacing]\n"
           "       tarnix-assist serve-double --dialect ollama|openai [--port N] [--model NAME]... "
           "[--answer TEXT] [--pause MS]\n"
           "       tarnix-assist stream QUESTION [--runtime R] [--url URL] [--model NAME] "
           "[--system TEXT]\n"
           "       tarnix-assist ask [--file FILE]... [--text FILE]... [--request] [--window] "
           "[--runtime R] "
           "[--url URL] [--model NAME] QUESTION\n"
           "       tarnix-assist convert NAME FILE\n"
           "       tarnix-assist suggest FILE\n"
           "       tarnix-assist amounts FILE...\n"
           "       tarnix-assist calc FILE... [--tick IDS] [--subtract IDS] [--people N] "
           "[--shares SPEC] [--match]\n"
           "       tarnix-assist load FILE... [--cancel-after N] [--text]\n"
           "       tarnix-assist selection [--after SECONDS]\n"
           "       tarnix-assist brief FILE\n"
           "       tarnix-assist check BRIEF [DRAFT]\n";
    return 2;
}
