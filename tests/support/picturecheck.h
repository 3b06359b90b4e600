#pragma once
// Pictures of widgets that a person looks at after a run: saved into the test's own folder and
// read back, so that a test fails when the file is missing, of the wrong size or blank.
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

inline void ExpectSavedPicture(QWidget* widget, const QString& path)
{
    const QPixmap picture = widget->grab();
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
    const QImage back(path);
    ASSERT_FALSE(back.isNull()) << "no picture in " << path.toStdString();
    EXPECT_EQ(back.size(), widget->size() * picture.devicePixelRatio());
    // A drawn window has frames, text and a background: a few colours at least, and no colour
    // covers nearly all of it.
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            ++counts[back.pixel(x, y)];
    qint64 most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        most = std::max(most, it.value());
    EXPECT_GE(counts.size(), 3) << "a blank picture";
    EXPECT_LT(most, qint64(back.width()) * back.height() * 99 / 100) << "nearly one colour";
}
