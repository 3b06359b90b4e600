// The record-set data class: locating rows by key, full-precision values and the row it leaves
// current when a key is not there.
#include "qmpsadodata.h"

#include <gtest/gtest.h>

namespace {

// Rows come in the key order 7, 3, 9, so a row's number never follows from its key. The codes "Ab"
// and "AB" differ only in case.
std::shared_ptr<TRecordset> Runs()
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int code = b.AddField("VC_CODE", TFieldType::String);
    // Four decimals: "-0.01" reads back as "-0.0100", and the first row's 18 digits are more than
    // a double keeps.
    const int je = b.AddField("N_JE", TFieldType::Decimal, 4);
    const int day = b.AddField("D_YWRQ", TFieldType::Date);
    const int xgbz = b.AddField("L_XGBZ", TFieldType::Integer);
    b.AppendRow();
    b.SetInt(id, 7);
    b.SetText(code, u"Ab");
    EXPECT_TRUE(b.SetDecimalText(je, "12345678901234.5678"));
    b.SetDate(day, QDate(2024, 3, 1));
    b.SetInt(xgbz, 0);
    // L_XGBZ is not set in this row, so its cell stays null.
    b.AppendRow();
    b.SetInt(id, 3);
    b.SetText(code, u"cd");
    b.SetDecimalText(je, "-0.01");
    b.SetDate(day, QDate(2024, 3, 2));
    b.AppendRow();
    b.SetInt(id, 9);
    b.SetText(code, u"AB");
    b.SetDecimalText(je, "1");
    b.SetInt(xgbz, 2);
    return b.Finish();
}

TEST(PsADOData, LocatesByKeyAndReadsFullPrecision)
{
    QObject owner;
    auto* data = new TpsADOData(&owner);
    // Named before there are rows and in lower case: the index must take effect once the record
    // set arrives, whatever the case of the name.
    data->SetIndexFields("l_id");
    data->SetRecordset(Runs()->Clone());
    ASSERT_TRUE(data->IndexValid());
    EXPECT_EQ(data->RecNo(), 1);

    ASSERT_TRUE(data->Locate(3));
    EXPECT_EQ(data->RecNo(), 2);
    EXPECT_EQ(data->GetFieldValue("n_je").toString(), "-0.0100");
    EXPECT_TRUE(data->GetFieldValue("L_XGBZ").isNull()); // a null cell
    // An unknown field reads as null too, so null alone does not tell an empty cell from a
    // misspelt name.
    EXPECT_TRUE(data->GetFieldValue("NO_SUCH").isNull());

    // Node ids come as text or numbers, or wrapped in a one-element array.
    ASSERT_TRUE(data->Locate(QStringLiteral("7")));
    EXPECT_EQ(data->GetFieldValue("N_JE").toString(), "12345678901234.5678");
    EXPECT_EQ(data->GetFieldValue("D_YWRQ").toDate(), QDate(2024, 3, 1));
    ASSERT_TRUE(data->Locate(QVariantList{qint64(9)}));
    EXPECT_EQ(data->GetFieldValue("L_XGBZ").toInt(), 2);
}

TEST(PsADOData, MissingKeyLeavesNoCurrentRow)
{
    TpsADOData data(nullptr);
    data.SetIndexFields("L_ID");
    data.SetRecordset(Runs());
    ASSERT_TRUE(data.Locate(9));
    // Not found: the row of 9 must not answer for 42.
    EXPECT_FALSE(data.Locate(42));
    EXPECT_TRUE(data.Eof());
    // The row of 9 holds 2 here, so null shows that the old row is no longer read.
    EXPECT_TRUE(data.GetFieldValue("L_XGBZ").isNull());
    EXPECT_FALSE(data.Locate(QVariant()));
    EXPECT_TRUE(data.Locate(7)); // and it recovers
}

TEST(PsADOData, SearchTypesAndCompositeKeys)
{
    TpsADOData data(nullptr);
    data.SetRecordset(Runs());
    EXPECT_FALSE(data.Locate(7)); // no index yet

    data.SetIndexFields("VC_CODE");
    // The default search minds case: "ab" is neither "Ab" nor "AB".
    EXPECT_FALSE(data.Locate("ab"));
    ASSERT_TRUE(data.Locate("ab", TpsADOData::stCaseInsensitive));
    EXPECT_EQ(data.GetFieldValue("L_ID").toInt(), 7); // the first match in order
    ASSERT_TRUE(data.Locate("AB", TpsADOData::stExact));
    EXPECT_EQ(data.GetFieldValue("L_ID").toInt(), 9);
    // The code is there, but an unknown search type finds nothing.
    EXPECT_FALSE(data.Locate("AB", 5));

    data.SetIndexFields("VC_CODE; L_ID");
    ASSERT_TRUE(data.Locate(QVariantList{"cd", 3}));
    EXPECT_EQ(data.RecNo(), 2);
    // "cd" and 7 both exist, but in different rows; one row has to match every part.
    EXPECT_FALSE(data.Locate(QVariantList{"cd", 7}));
    EXPECT_FALSE(data.Locate("cd")); // too few key values

    // One unknown field spoils the whole index, even though L_ID alone would find 7.
    data.SetIndexFields("L_ID;NO_SUCH");
    EXPECT_FALSE(data.IndexValid());
    EXPECT_FALSE(data.Locate(QVariantList{7, 1}));
    EXPECT_FALSE(data.SetIndexFields("L_ID;;"));
}

TEST(PsADOData, LocatesEveryRowOfALargeSet)
{
    TRecordsetBuilder builder;
    const int id = builder.AddField("L_ID", TFieldType::Integer);
    const int je = builder.AddField("N_JE", TFieldType::Decimal, 2);
    constexpr int kRows = 100000;
    builder.Reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        builder.AppendRow();
        // Key k sits in row kRows - k + 1, so key 1 is in row 100000.
        builder.SetInt(id, kRows - i); // descending, so that position and key differ
        // The raw value counts hundredths: 99999 reads as "999.99".
        builder.SetDecimalRaw(je, i);
    }
    TpsADOData data(nullptr);
    data.SetIndexFields("L_ID");
    data.SetRecordset(builder.Finish());
    // The sum reaches 5,000,050,000, more than 32 bits hold.
    qint64 sum = 0;
    for (int key = 1; key <= kRows; ++key) {
        ASSERT_TRUE(data.Locate(key));
        sum += data.RecNo();
    }
    EXPECT_EQ(sum, qint64(kRows) * (kRows + 1) / 2);
    ASSERT_TRUE(data.Locate(1));
    EXPECT_EQ(data.GetFieldValue("N_JE").toString(), "999.99");
}

} // namespace
