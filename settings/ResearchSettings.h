// The parameters of the next research, with their defaults and ranges.
// The settings window holds one instance for the program's lifetime; nothing
// is stored between runs of the program.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace vemra {

// An inclusive range with a step, as an up-down control enforces it.
struct SettingRange {
    int min;
    int max;
    int step;

    bool contains(int value) const
    {
        return value >= min && value <= max && (value - min) % step == 0;
    }
};

enum StimulusForm { FormA = 0, FormB = 1, FormPseudorandom = 2 };
enum SecondTask { NoSecondTask = 0, NumbersMemorize = 1, ShapeCounting = 2 };

// The task timer's interval in milliseconds, and the step by which a run counts time.
constexpr int tick_ms = 10;

// The smallest interval between second-task stimuli that a run accepts.
constexpr int min_second_interval = 50;

struct ResearchSettings {
    int form = FormPseudorandom;   // 0 Form A, 1 Form B, 2 pseudorandom layout
    int second = NumbersMemorize;  // 0 none, 1 memorise digits, 2 count square flashes
    int items = 4;
    int second_cnt = 3;
    int diameter = 26;
    int timer1 = 3000;  // time before the stimulus, ms
    int timer2 = 100;   // stimulus display time, ms
    int timer3 = 2000;  // delay after the stimulus, ms
    bool save_w = true;
    bool m_click = false;
    bool save_db = true;

    QColor circle_color = QColor(Qt::black);
    QColor square_color = QColor(Qt::red);
    // Until the square colour is first chosen the digits are written in the
    // system's window-text colour; from then on in square_color.
    bool square_color_set = false;
    QColor background_color = QColor(Qt::white);
    QColor cross_color = QColor(Qt::black);

    // Text that replaces all three built-in instruction texts once loaded.
    QString own_instructions;
    bool has_own_instructions = false;

    // Upper bound of `diameter`: 0.05 x the larger side of the task window's
    // client area, rounded half to even. Set when the settings window is created.
    int diameter_bound = 0;

    static constexpr SettingRange form_range{0, 2, 1};
    static constexpr SettingRange second_range{0, 2, 1};
    static constexpr SettingRange second_cnt_range{2, 10, 1};
    static constexpr SettingRange timer1_range{1000, 10000, 100};
    static constexpr SettingRange timer2_range{50, 5000, 10};
    static constexpr SettingRange timer3_range{200, 10000, 100};
    static constexpr int diameter_min = 10;
    static constexpr int diameter_step = 2;

    // 4..256 for the pseudorandom layout, 24..52 for Form A and Form B; steps of 4.
    static SettingRange ItemsRange(int form);
    SettingRange itemsRange() const { return ItemsRange(form); }
    SettingRange diameterRange() const;

    // Milliseconds between successive second-task stimuli during the delay;
    // 0 without a second task or when the interval would be shorter than a tick.
    int SecondTaskInterval() const;
};

int SecondTaskInterval(int second, int timer3, int second_cnt);

// The diameter bound for a task window client area of width x height pixels.
int DiameterBound(int client_width, int client_height);

// The item texts of the stimulus-set and second-task choices, by index:
// "Form A", "Form B", "Pseudorandom" and "No additional task",
// "Numbers memorize", "Shape counting".
const QStringList& FormItemTexts();
const QStringList& SecondTaskItemTexts();

} // namespace vemra
