// The table's chemistry: the computed property columns against the library's own values, a sort
// by one of them, the pictures highlighting the query's substructure in the cells and in the
// Structure window, and the molecules the helpers could not answer counted beside the matches.
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>

#include "MainTestSupport.h"
#include "StructureWindow.h"
#include "TableWindow.h"

#ifdef SDVIEW_DEPICT_PROGRAM

namespace {

using maintest::Eventually;

// The library's values for the first records of the sample, from its Python bindings
// (rdMolDescriptors, Crippen.MolLogP, the formal charges summed, MolToSmiles), each number
// printed as Python prints it.
const std::vector<std::vector<QString>> kSampleProperties = {
    {"235.247", "C10H13N5O2", "17", "2", "6", "0.5389999999999999", "106.78", "4", "2", "2", "0",
     "CC(C)C(=O)COc1nc(N)nc2[nH]cnc12"},
    {"235.24699999999993", "C10H13N5O2", "17", "2", "6", "0.4928999999999992", "98.94000000000001",
     "3", "3", "2", "0", "Nc1nc(OC[C@@H]2CCCO2)c2nc[nH]c2n1"},
    {"248.24599999999995", "C10H12N6O2", "18", "3", "6", "-0.40750000000000036", "118.81", "3", "3",
     "2", "0", "Nc1nc(OC[C@H]2CCC(=O)N2)c2nc[nH]c2n1"},
};

const QStringList kPropertyNames = {"mw",    "formula",        "heavy_atoms", "hbd",
                                    "hba",   "logp",           "tpsa",        "rotatable_bonds",
                                    "rings", "aromatic_rings", "charge",      "smiles"};

// The pixels of the highlight's colour: the library fills matched atoms and bonds with it.
int HighlightPixels(const QImage& image) {
    int pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            pixels += (image.pixel(x, y) & 0xFFFFFF) == 0xFF7F7F ? 1 : 0;
        }
    }
    return pixels;
}

class TableChemistryTest : public maintest::ShownForm {
protected:
    TableWindow& Table() { return Get<TableWindow>("Table"); }
    RecordTableModel& Model() { return Table().Model(); }
    void OpenWithTable(const QString& path) {
        form_->OpenByName(path);
        if (!Table().isVisible()) {
            Get<QAction>("Table1").trigger();
        }
        Model().Pictures().SetHelperProgram(SDVIEW_DEPICT_PROGRAM);
        ASSERT_TRUE(Eventually([&] { return Table().isVisible() && !Model().Growing(); }));
    }
    int ColumnOf(const QString& name) {
        for (int column = 0; column < Model().columnCount(); ++column) {
            if (Model().headerData(column, Qt::Horizontal).toString() == name) {
                return column;
            }
        }
        return -1;
    }
    // The cell once neither its row nor its value is awaited.
    QModelIndex Arrived(int row, int column) {
        const QModelIndex cell = Model().index(row, column);
        EXPECT_TRUE(Eventually([&] {
            Table().View().viewport()->repaint();
            return !cell.data(RecordTableModel::kPendingRole).toBool();
        }));
        return cell;
    }
    std::vector<std::int64_t> RecordsInRowOrder() {
        std::vector<std::int64_t> records;
        for (int row = 0; row < Model().rowCount(); ++row) {
            records.push_back(Model().RecordAt(row));
        }
        return records;
    }
    void Ask(const QString& query) {
        auto& edit = Get<QLineEdit>("QueryEdit");
        edit.setText(query);
        QTest::keyClick(&edit, Qt::Key_Return);
        ASSERT_TRUE(Eventually([&] { return !Table().Querying(); }));
    }
    QImage Picture(int row) {
        return Model()
            .index(row, RecordTableModel::kStructureColumn)
            .data(Qt::DecorationRole)
            .value<QPixmap>()
            .toImage();
    }
    QImage SettledPicture(int row) {
        EXPECT_TRUE(Eventually([&] {
            Table().View().viewport()->repaint();
            return !Picture(row).isNull() && !Model().Pictures().Busy();
        }));
        return Picture(row);
    }

    QTemporaryDir folder_;
};

} // namespace

// Properties adds the twelve columns after the fields, each cell the library's value, numbers
// right-aligned; unchecked, they go again.
TEST_F(TableChemistryTest, PropertiesAddsTheComputedColumnsWithTheLibrarysValues) {
    OpenWithTable(SDVIEW_TEST_DATA "/cdk2.sdf");
    const int fields = Model().columnCount();
    QAction& properties = Get<QAction>("TableProperties");
    EXPECT_TRUE(Table().View().actions().contains(&properties));
    EXPECT_FALSE(properties.isChecked());
    properties.trigger();
    ASSERT_EQ(Model().columnCount(), fields + kPropertyNames.size());
    for (int i = 0; i < kPropertyNames.size(); ++i) {
        EXPECT_EQ(Model().headerData(fields + i, Qt::Horizontal).toString(), kPropertyNames[i]);
    }
    for (int row = 0; row < int(kSampleProperties.size()); ++row) {
        for (int i = 0; i < kPropertyNames.size(); ++i) {
            const QModelIndex cell = Arrived(row, fields + i);
            EXPECT_EQ(cell.data().toString(), kSampleProperties[std::size_t(row)][std::size_t(i)])
                << row << " " << kPropertyNames[i].toStdString();
            const bool text = kPropertyNames[i] == "formula" || kPropertyNames[i] == "smiles";
            EXPECT_EQ(cell.data(Qt::TextAlignmentRole).isValid(), !text)
                << kPropertyNames[i].toStdString();
        }
    }
    properties.trigger();
    EXPECT_EQ(Model().columnCount(), fields);
}

// Sorting by a property computes it for every record in the background: numbers in numeric
// order, equal ones in file order, as Python sorts the library's values.
TEST_F(TableChemistryTest, SortingByAPropertyOrdersTheRecordsByItsValues) {
    const maintest::ErrorBoxRecorder errors;
    OpenWithTable(SDVIEW_TEST_DATA "/cdk2.sdf");
    Table().ShowProperties(true);
    const int tpsa = ColumnOf("tpsa");
    ASSERT_GT(tpsa, 0);
    const std::vector<std::int64_t> ascending = {
        14, 22, 10, 31, 33, 12, 15, 24, 29, 17, 13, 26, 19, 6, 7, 35, 23, 4,  5,  37, 45, 42, 11, 2,
        21, 39, 16, 41, 1,  46, 8,  34, 20, 40, 28, 47, 25, 9, 3, 18, 36, 44, 30, 27, 43, 32, 38};
    Table().SortBy(tpsa);
    ASSERT_TRUE(Eventually([&] { return !Table().Sorting(); }));
    EXPECT_EQ(RecordsInRowOrder(), ascending);

    const std::vector<std::int64_t> descending = {38, 32, 43, 27, 30, 44, 36, 18, 3,  9,  25, 47,
                                                  28, 40, 20, 34, 8,  46, 1,  41, 16, 39, 21, 2,
                                                  11, 42, 37, 45, 4,  5,  23, 6,  7,  35, 19, 26,
                                                  13, 17, 29, 24, 15, 12, 31, 33, 10, 22, 14};
    Table().SortBy(tpsa);
    ASSERT_TRUE(Eventually([&] { return !Table().Sorting(); }));
    EXPECT_EQ(RecordsInRowOrder(), descending);
    EXPECT_TRUE(errors.Seen().empty());
}

// The query's substructure is highlighted in the pictures of the cells, and no longer once the
// query is cleared.
TEST_F(TableChemistryTest, CellPicturesHighlightTheQuerysSubstructure) {
    OpenWithTable(SDVIEW_TEST_DATA "/cdk2.sdf");
    Table().View().scrollTo(Model().index(Model().RowOf(18), 0), QAbstractItemView::PositionAtTop);
    const int plain = HighlightPixels(SettledPicture(Model().RowOf(18)));
    Ask("substructure \"S(=O)(=O)N\" and mw > 0");
    ASSERT_EQ(Model().RecordAt(0), 18);
    EXPECT_EQ(Table().Highlight(), "S(=O)(=O)N");
    const QImage highlighted = SettledPicture(0);
    EXPECT_GT(HighlightPixels(highlighted), plain) << plain;

    Click("QueryClear");
    EXPECT_EQ(Table().Highlight(), "");
    Table().View().scrollTo(Model().index(Model().RowOf(18), 0), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(HighlightPixels(SettledPicture(Model().RowOf(18))), plain);
}

// The Structure window highlights the same match in the record on show.
TEST_F(TableChemistryTest, TheStructureWindowHighlightsTheQuerysSubstructure) {
    OpenWithTable(SDVIEW_TEST_DATA "/cdk2.sdf");
    auto& structure = Get<StructureWindow>("Structure");
    structure.SetHelperProgram(SDVIEW_DEPICT_PROGRAM);
    Get<QAction>("Structure1").trigger();
    Get<QLineEdit>("Edit_RecordNo").setText(QStringLiteral("18"));
    Click("pb_RecordNo");
    auto& picture = Get<StructurePicture>("StructurePicture");
    const auto drawn = [&] {
        return picture.isVisible() ? HighlightPixels(picture.grab().toImage()) : -1;
    };
    ASSERT_TRUE(Eventually([&] { return drawn() >= 0; }));
    const int plain = drawn();
    Ask("substructure \"S(=O)(=O)N\"");
    EXPECT_TRUE(Eventually([&] { return drawn() > 2 * plain + 100; })) << plain << " " << drawn();
    Click("QueryClear");
    EXPECT_TRUE(Eventually([&] { return drawn() == plain; })) << plain << " " << drawn();
}

#ifdef SDVIEW_QUERY_PROBE

// Molecules without an answer are counted apart beside the matches: unreadable ones, one the
// helper took too long on, and one it ended on.
TEST_F(TableChemistryTest, TheQueryBarCountsTheMoleculesWithoutAnAnswer) {
    const std::string sample = maintest::ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    const std::string first = sample.substr(0, sample.find("$$$$\n") + 5);
    const std::string molecule = first.substr(first.find('\n'));
    const std::string bytes = first + "no molfile\n> <v>\n1\n\n$$$$\n" +
                              "x\n\n\nabc\nM  END\n$$$$\n" + "loop here" + molecule + "exit here" +
                              molecule + first;
    QFile file(folder_.filePath("unanswered.sdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    OpenWithTable(file.fileName());
    Model().Pictures().SetHelperProgram(SDVIEW_QUERY_PROBE);
    Ask("substructure \"N\"");
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 6}));
    EXPECT_EQ(Get<QLabel>("QueryCount").text(),
              "2 of 6 records match; 2 records could not be read, 1 timed out, 1 stopped the "
              "structure helper");
}

#endif

#endif
