/*
 * Runs the ask and stream commands against a scripted HTTP server and checks the printed text and
 * exit status. Each test starts a server with a fixed answer, passes its address with --url and
 * names the model and runtime explicitly, so the outcome rests on the script and not on an
 * installed model. The fixture supplies the run and write helpers and the captured out and err
 * that the assertions read.
 */
#include "assist/tool/command_test.h"
#include "assist/tool/model_commands.h"
#include "testing/qt_test_app.h"
#include "testing/scripted_http_server.h"

namespace tarnix::assist::tool {
namespace {

class AskCommandTest : public CommandTest {
  protected:
    // The Qt application is set up in the constructor, so it is there before a test body starts
    // its server or runs a command.
    AskCommandTest() { qt_test::qtTestApp(); }
};

TEST_F(AskCommandTest, AsksOverTextFilesAndPrintsTheTurn) {
    testing::ScriptedHttpServer server(
        testing::ollamaDouble({"llama3.2:latest"}, "Rent is due on the first."));
    const QString notes = write(QStringLiteral("notes.txt"), "Rent: due on the 1st.\n");
    ASSERT_EQ(run(runAsk, {QStringLiteral("--text"), notes, QStringLiteral("--url"),
                           QString::fromStdString(server.url()), QStringLiteral("--model"),
                           QStringLiteral("llama3.2:latest"), QStringLiteral("--runtime"),
                           QStringLiteral("ollama"), QStringLiteral("--request"),
                           QStringLiteral("What is due?")}),
              0)
        << err.toStdString();
    const QStringList lines = out.split(u'\n');
    // A fatal check, because the lines below index into the list and must not run past its end.
    ASSERT_GE(lines.size(), 5);
    // The two ends of the chip line are compared separately, which leaves open what is printed
    // between the model name and the closing words.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("chip: Local AI \u00B7 Ollama \u00B7 llama3.2:latest \u00B7 ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" \u00B7 stays on this computer")));
    EXPECT_EQ(lines[1], QStringLiteral("estimate: Estimate \u00B7 notes.txt: all of it fits"));
    EXPECT_EQ(lines[2], QStringLiteral("answer: Rent is due on the first."));
    EXPECT_EQ(lines[3], QStringLiteral("state: complete"));
    // Pins the prompt as the model gets it: the source block with its numbered passage first, the
    // question after it.
    EXPECT_TRUE(out.contains(QStringLiteral(
        "--- user ---\nContext passages (1):\n\n<source name=\"notes.txt\" kind=\"pasted "
        "text\">\n[P1] (line 1)\nRent: due on the 1st.\n</source>\n\nQuestion: What is due?\n")))
        << out.toStdString();
}

// Documents and pasted texts go into the context in the order given, so
// their passages are numbered in that order.
TEST_F(AskCommandTest, ContextKeepsTheOrderGiven) {
    testing::ScriptedHttpServer server(testing::ollamaDouble({"m"}, "Yes."));
    const QString lease = write(QStringLiteral("lease.txt"), "The lease ends in August.\n");
    const QString notes = write(QStringLiteral("notes.txt"), "Rent: due on the 1st.\n");
    // One file comes through --file and the other through --text, so the numbering has to follow
    // the command line across both options: the lease is P1 and the notes are P2.
    ASSERT_EQ(run(runAsk,
                  {QStringLiteral("--file"), lease, QStringLiteral("--text"), notes,
                   QStringLiteral("--url"), QString::fromStdString(server.url()),
                   QStringLiteral("--model"), QStringLiteral("m"), QStringLiteral("--runtime"),
                   QStringLiteral("ollama"), QStringLiteral("--request"), QStringLiteral("When?")}),
              0)
        << err.toStdString();
    const qsizetype first = out.indexOf(QStringLiteral("[P1] (line 1)\nThe lease ends in August."));
    const qsizetype second = out.indexOf(QStringLiteral("[P2] (line 1)\nRent: due on the 1st."));
    // indexOf gives -1 for text it does not find. With first at 0 or more, a missing second
    // passage fails the next comparison too, so the pair proves both presence and order.
    EXPECT_GE(first, 0) << out.toStdString();
    EXPECT_GT(second, first) << out.toStdString();
}

TEST_F(AskCommandTest, PrintsTheCopyAndTheFootnotesOfTheAnswer) {
    // Quotes and line breaks reach the client as written.
    testing::ScriptedHttpServer server(
        testing::ollamaDouble({"llama3.2:latest"}, "Rent is \"due\" on the 1st [P1].\nNot [P7]."));
    // The context is a single line and so a single passage, P1. The answer also cites P7, which
    // matches nothing that was sent.
    const QString notes = write(QStringLiteral("notes.txt"), "Rent: due on the 1st.\n");
    ASSERT_EQ(run(runAsk, {QStringLiteral("--text"), notes, QStringLiteral("--url"),
                           QString::fromStdString(server.url()), QStringLiteral("--model"),
                           QStringLiteral("llama3.2:latest"), QStringLiteral("--runtime"),
                           QStringLiteral("ollama"), QStringLiteral("When is rent due?")}),
              0)
        << err.toStdString();
    // The copied text keeps [P7] where the answer has it but lists P1 alone under its sources; the
    // footnotes quote P1 and say that P7 is unknown. Matching the end of the output also means
    // that nothing may be printed after the footnotes.
    EXPECT_TRUE(out.endsWith(QStringLiteral(
        "--- copy ---\nRent is \"due\" on the 1st [P1].\nNot [P7].\n\nSources:\n[P1] notes.txt, "
        "line 1\n--- footnotes ---\nSources\n[P1] notes.txt, line 1 \u2014 \u201CRent: due on the "
        "1st.\u201D\n[P7] is not a passage from this request, so it is not linked and may be "
        "invented.\n")))
        << out.toStdString();
}

TEST_F(AskCommandTest, ServerDownPrintsTheMessageAndItsButtons) {
    std::string url;
    {
        // The server lives just for this block. Its address is copied out first, so the command
        // below is sent to a place where the script no longer answers.
        testing::ScriptedHttpServer closed(testing::ollamaDouble({"m"}, "x"));
        url = closed.url();
    }
    EXPECT_EQ(
        run(runAsk, {QStringLiteral("--url"), QString::fromStdString(url),
                     QStringLiteral("--model"), QStringLiteral("m"), QStringLiteral("--runtime"),
                     QStringLiteral("ollama"), QStringLiteral("Hi")}),
        1);
    // The failure is expected on out as part of the printed turn, not on err. The leading line
    // break requires the word to start a line of its own.
    EXPECT_TRUE(out.contains(QStringLiteral("\nfailed: "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nbuttons: "))) << out.toStdString();
}

// A server that reasons without end: the stream stops at the answer's
// limit and says why, in either dialect.
TEST_F(AskCommandTest, AnEndlessAnswerStopsAsTooLong) {
    // The flag selects three things that have to agree: the format the server answers in, the
    // --runtime value and the base address, which ends in /v1 for the OpenAI-compatible case.
    for (const bool ollama : {true, false}) {
        SCOPED_TRACE(ollama ? "ollama" : "openai");
        // The think tag is opened and not closed in this text, so what arrives counts as reasoning
        // and not as a finished answer.
        testing::ScriptedHttpServer server(
            testing::endlessDouble(ollama, {"m"}, "<think>" + std::string(200, 'r')));
        EXPECT_EQ(
            run(runStream,
                {QStringLiteral("hi"), QStringLiteral("--runtime"),
                 ollama ? QStringLiteral("ollama") : QStringLiteral("openAICompatible"),
                 QStringLiteral("--url"), QString::fromStdString(server.url(ollama ? "" : "/v1")),
                 QStringLiteral("--model"), QStringLiteral("m")}),
            1);
        // The stream command reports on err, unlike the failed ask above. The message is checked
        // in two halves, so the name between them is not fixed here.
        EXPECT_TRUE(err.contains(QStringLiteral("error (other): The answer from ")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral(" was too long, so Tarnix stopped reading it.")))
            << err.toStdString();
    }
}

}  // namespace
}  // namespace tarnix::assist::tool
