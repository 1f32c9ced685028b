// The table's structure pictures: molfiles drawn by up to two long-lived helper programs in their
// batch run, only for the rows on screen, with a cache of the recent pictures.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QObject>
#include <QPixmap>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

class HelperProcess;

class StructureCells : public QObject {
    Q_OBJECT
public:
    // The picture's size in a cell, in device-independent pixels.
    static constexpr QSize kPictureSize{100, 60};
    static constexpr int kHelpers = 2;
    static constexpr int kCachedPictures = 512;

    // What a cell shows: a picture, with what it leaves out in its tooltip, or a mark with the
    // reason in its tooltip.
    struct Cell {
        enum class Kind { Picture, NotDrawn, Failed };
        Kind kind = Kind::Picture;
        QPixmap pixmap;
        QString reason;
    };

    explicit StructureCells(QObject* parent);
    ~StructureCells() override;

    // By default the installed helper (or the build folder's).
    void SetHelperProgram(const QString& program) { helperProgram_ = program; }
    const QString& HelperProgram() const { return helperProgram_; }
    // Whether the record's row is still on screen, asked just before its molfile is sent.
    void SetWanted(std::function<bool(std::int64_t record)> wanted) { wanted_ = std::move(wanted); }
    // The record's cell where it is known; otherwise none, and the molfile is asked for: Drawn
    // follows.
    const Cell* Find(std::int64_t record, const std::string& molfile);
    // Forgets every picture and request and ends the helpers, for another file.
    void Clear();
    // Every hydrogen drawn, or only those a picture needs; a change forgets every picture.
    void ShowAllHydrogens(bool all);
    // The SMARTS pattern whose matches the pictures highlight, empty for none; part of a
    // picture's key, so a change draws the cells again as they are asked for. A pattern longer
    // than a request holds highlights nothing.
    void SetHighlight(const std::string& pattern);
    // Whether a request waits or is being drawn.
    bool Busy() const { return !queue_.empty() || InFlight() > 0; }
    // Molfiles sent to a helper since the start.
    int Sent() const { return sent_; }
    // Helper processes started since the start.
    int Started() const { return started_; }

signals:
    void Drawn(std::int64_t record);

private:
    struct Request {
        std::int64_t record = 0;
        QByteArray key;
        std::string molfile;
        std::string highlight;
    };
    struct Helper {
        HelperProcess* process = nullptr;
        QByteArray answer;
        std::optional<Request> drawing;
        std::uint64_t id = 0;
    };

    int InFlight() const;
    void Pump();
    void Send(Helper& helper, Request request);
    void StartHelper(Helper& helper);
    void StopHelper(Helper& helper);
    void ReadAnswers(Helper& helper);
    // Reads the first answer held; false where none is whole yet or the helper failed.
    bool ReadAnswer(Helper& helper);
    void Settle(Helper& helper, Cell cell);
    void HelperFailed(Helper& helper, const QString& reason);

    QString helperProgram_;
    bool allHydrogens_ = false;
    std::string highlight_;
    std::function<bool(std::int64_t)> wanted_;
    Helper helpers_[kHelpers];
    std::deque<Request> queue_;
    // Keys waiting in the queue or being drawn.
    std::set<QByteArray> asked_;
    QCache<QByteArray, Cell> cells_{kCachedPictures};
    std::uint64_t nextId_ = 1;
    int sent_ = 0;
    int started_ = 0;
};
