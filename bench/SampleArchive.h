// The archive of one research of 24 items, as the benchmarks read it.
#pragma once

#include <QByteArray>

// A research of 24 items with its fields joined by ";".
inline QByteArray SampleArchive()
{
    QByteArray text = "_Vemra_3;ANA PERIC;30;Female;G1;;X;2;24;26;0;3;3000;100;2000;1024;768;"
                      "22.12.2026;00:05:01;Item;Error;";
    for (int i = 1; i <= 24; ++i) {
        text += QByteArray::number(i) + ";1.25000;";
    }
    text += "Total error:;30.00000;No error (hit);Error >0%-10%;Error >10%-20%;"
            "Error >20%-30%;Error >30%-50%;Error >50%-100%;9;15;0;0;0;0;";
    for (int cell = 0; cell < 30 + 21; ++cell) {
        text += "1.50000;";
    }
    for (int i = 0; i < 24; ++i) {
        text += "100;200;110;190;1.25000;";
    }
    text += "7.50000;7.50000;7.50000;7.50000;";
    return text;
}
