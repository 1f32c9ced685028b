// The one list of names that open as SD files, held against the SD dialog and the MIME types.
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "MainTestSupport.h"
#include "SDFileNames.h"

namespace {

// Holds the SD and compressed endings against the code and data that must agree with them: the
// globs of the MIME types file, IsSDFileName and the filters of the SD file dialog. Listed builds
// the expected endings from the two constant lists, and PatternEndings draws the endings out of
// glob or filter text. Both give sets, so order and repetition do not matter when they are
// compared.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Each SD ending, alone and with each compressed ending after it.
QSet<QString> Listed() {
    QSet<QString> endings;
    for (const std::string_view ending : kSDFileEndings) {
        endings.insert(Latin1(ending));
        for (const std::string_view compressed : kCompressedEndings) {
            endings.insert(Latin1(ending) + Latin1(compressed));
        }
    }
    return endings;
}

// The endings of "*.ending" patterns among texts.
QSet<QString> PatternEndings(const QString& text) {
    QSet<QString> endings;
    // An ending runs up to white space, a semicolon, a closing parenthesis, a quote or the next
    // star, so "(*.sdf *.sd.gz)" gives .sdf and .sd.gz.
    const QRegularExpression pattern(QStringLiteral(R"re(\*(\.[^\s;)"*]+))re"));
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
        endings.insert(match.captured(1));
    }
    return endings;
}

TEST(SDFileNames, TheMimeTypesGlobTheListedNames) {
    QFile types(QStringLiteral(SDVIEW_MIME_TYPES));
    ASSERT_TRUE(types.open(QIODevice::ReadOnly));
    QString globs;
    const QRegularExpression glob(QStringLiteral(R"re(<glob pattern="([^"]*)")re"));
    for (const QRegularExpressionMatch& match :
         glob.globalMatch(QString::fromUtf8(types.readAll()))) {
        globs += match.captured(1) + u' ';
    }
    // Equality holds both ways: an ending added to the lists alone or to the MIME types alone
    // fails here.
    EXPECT_EQ(PatternEndings(globs), Listed());
}

using SDFileDialog = maintest::ShownForm;

TEST(SDFileNames, AnSDEndingOpensAsSDAlsoBeforeACompressedEnding) {
    struct Case {
        const char* path;
        bool sd;
    };
    // Letter case does not count, and just one compressed ending is taken off before the SD ending
    // is looked for, so "x.sdf.gz.gz" is refused. Only the file's own name is judged:
    // "/data.sdf/x.gz" is no SD file.
    const Case cases[] = {
        {"/data/x.sdf", true}, {"x.SD", true},          {"a.b/x.mol", true},
        {"x.sdf.gz", true},    {"x.SDF.ZST", true},     {"x.sd.bz2", true},
        {"x.mol.xz", true},    {"x.txt", false},        {"x.gz", false},
        {"x.txt.gz", false},   {"x.sdf.gz.txt", false}, {"x.sdf.gz.gz", false},
        {"x.sdf.zip", false},  {"sdf.gz", false},       {"/data.sdf/x.gz", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSDFileName(QString::fromLatin1(c.path)), c.sd) << c.path;
    }
}

TEST_F(SDFileDialog, ListsOnlyListedNamesAndAddsTheFirst) {
    auto& dialog = Get<QFileDialog>("OpenDialogSD");
    const QSet<QString> filtered = PatternEndings(dialog.nameFilters().constFirst());
    // An empty set is contained in any other, so the check below would pass on a filter without
    // patterns.
    ASSERT_FALSE(filtered.isEmpty());
    EXPECT_TRUE(Listed().contains(filtered));
    const QSet<QString> compressed = PatternEndings(dialog.nameFilters().constLast());
    // The last filter has as many different patterns as there are compressed endings, and since
    // each must be a listed name, each carries an SD ending before the compressed one.
    EXPECT_EQ(compressed.size(), qsizetype(kCompressedEndings.size()));
    EXPECT_TRUE(Listed().contains(compressed));
    EXPECT_EQ(u'.' + dialog.defaultSuffix(), QString::fromLatin1(kSDFileEndings.front().data()));
}

} // namespace
