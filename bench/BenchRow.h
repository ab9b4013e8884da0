// The research row the database benchmarks store: 24 items, every
// statistic present, texts of an ordinary length.
#pragma once

#include "database/ResearchRow.h"

#include <QString>
#include <QTime>

inline vemra::ResearchRow BenchResearchRow(const QString& name, const QString& surname)
{
    vemra::ResearchRow row;
    row.name_ = name;
    row.surname = surname;
    row.age = 30;
    row.gender = QStringLiteral("F");
    row.items = 24;
    row.diameter = 40;
    row.timer1 = 1000;
    row.timer2 = 200;
    row.timer3 = 3000;
    row.width = 1920;
    row.height = 1080;
    row.bins = {3, 10, 6, 3, 1, 1};
    row.M = row.SD = row.ML = row.SDL = row.MR = row.SDR = 12.34567;
    row.MU = row.SDU = row.MD = row.SDD = 7.5;
    row.t_p_LR = row.t_p_UD = row.ANOVA_p_LR = row.ANOVA_p_UD = 0.04321;
    row.duration = QTime(0, 12, 34);
    return row;
}
