// One run of the structure helper program: where it is, the limits it runs under, the time an
// answer may take, what each of its failures says to the user, and its end.
#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string_view>

#include "HelperLaunch.h"
#include "HelperLimits.h"

class HelperProcess : public QObject {
    Q_OBJECT
public:
    // A one-shot helper draws one molfile and ends; a long-lived one answers molfile after molfile.
    enum class Life { OneShot, LongLived };

    // An answer that takes longer is not waited for.
    static constexpr int kTimeLimitMs = 2000;
    // The helper's address space; a molfile that needs more fails instead of swapping.
    static constexpr long long kMemoryLimitBytes = kHelperMemoryLimitBytes;
    // How long ending a helper with the viewer waits for the killed process to be gone.
    static constexpr int kEndWaitMs = 1000;

    // sdview-depict in the internal programs' folder, by the path from the running program's
    // folder that the build folder and the installed tree share.
    static QString DefaultProgram();

    explicit HelperProcess(QObject* parent);
    // A helper still running is killed and waited for, briefly.
    ~HelperProcess() override;

    // Starts program under the limits of its life, on a thread of the launch's own: a failure to
    // start comes as Failed.
    void Start(const QString& program, const QStringList& arguments, Life life);
    // Writes bytes to the helper, once it runs, and starts the clock for its answer.
    void Ask(std::string_view bytes);
    // Ends the helper's input once what was asked is written.
    void CloseInput();
    // The answer came: the clock stops.
    void Answered();
    // Standard output as far as it came, taken.
    QByteArray ReadOutput();
    // Kills the helper and forgets it: no signal of it follows, and it is deleted once it ended.
    void End();

signals:
    void OutputReady();
    // A one-shot helper ended with its drawing on standard output.
    void Done();
    // It did not start, took too long, crashed or ended otherwise; the sentence tells the user. No
    // signal follows.
    void Failed(const QString& sentence);

private:
    void Landed(LaunchedChild child);
    void Flush();
    void ReadMore();
    void KeepErrors();
    void ChildEnded();
    void Finished(int status);
    void Fail(const QString& sentence);
    int TimeLimitMs() const;

    QString program_;
    std::unique_ptr<HelperLaunch> launch_;
    LaunchedChild child_;
    QSocketNotifier* inputReady_ = nullptr;
    QSocketNotifier* outputReady_ = nullptr;
    QSocketNotifier* errorsReady_ = nullptr;
    QSocketNotifier* endedReady_ = nullptr;
    QTimer timeLimit_;
    Life life_ = Life::OneShot;
    // Asked and not written yet, and standard output read and not taken.
    QByteArray unsent_;
    QByteArray output_;
    bool closeInput_ = false;
    // The start of standard error, where the helper's one message stands.
    QByteArray errors_;
    bool answered_ = false;
    bool over_ = false;
    // End was called: the object goes once the child has.
    bool forgotten_ = false;
};

// "The structure cannot be drawn: " and the reason, as a sentence for the screen.
QString CannotBeDrawn(std::string_view reason);

// What the helper writes in its picture's desc element: the formula and weight on the first line,
// and a sentence on each further line for what the picture leaves out.
QString PictureDescription(const QByteArray& svg);
// The molecule's SMILES that the helper writes in its picture's metadata; empty where it has none.
QString PictureSmiles(const QByteArray& svg);
