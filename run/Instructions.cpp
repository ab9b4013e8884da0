/*
 * Builds the text of the instruction panel by walking one ordered table of lines and keeping those
 * marked for the requested second task. Wording that several tasks share is stored once, so a
 * change to such a line reaches every task that includes it.
 */
#include "run/Instructions.h"

#include <QStringList>

#include <algorithm>

namespace vemra {

// Values outside 0 to 2 are not refused but brought to the nearest end: -1 gives the text of 0 and
// 7 that of 2.
QString InstructionText(int second)
{
    // The flags are indexed by the value of `second`, so {false, true, false} marks a line that
    // appears for Numbers memorize only.
    struct Line {
        const char* text;
        bool in[3];
    };
    // The order of the rows is the order of the text. Variants of one sentence stand as
    // neighbouring rows with complementary flags: the two rows on the ENTER key are {true, false,
    // false} and {false, true, true}, so each task gets exactly one of them.
    static const Line lines[] = {
        {"This task attempts to examine some features of spatial memory of peripheral (indirect) "
         "vision. Peripheral vision, or indirect vision, is vision as it occurs outside the point of "
         "fixation, i.e. away from the center of gaze. The vast majority of the area in the visual "
         "field is included in the notion of peripheral vision.",
         {true, true, true}},
        {"", {true, true, true}},
        {"Please ALWAYS look carefully at the blinking cross as long as it blinks in the center of "
         "the screen.",
         {true, true, true}},
        {"At one point, one circle will appear briefly on the screen.", {true, true, true}},
        {"You need to remember the spatial location of that circle as accurately as possible.",
         {true, true, true}},
        {"It is important that you NEVER look directly at the circle when it is on the screen, but "
         "always look at the cross in the center of the screen as long as the cross blinks in the "
         "center of the screen. So you should remember the position of the circle with peripheral "
         "vision.",
         {true, true, true}},
        {"You have one additional task.", {false, true, true}},
        {"At the same time as the circle appears, digits (numbers) will appear in the center of the "
         "screen. You need to remember those numbers in the same order in which they appeared.",
         {false, true, false}},
        {"At the same time as the circle appears, a square will appear in the center of the screen. "
         "You need to remember how many times this square has appeared and disappeared. So you need "
         "to count the number of flashes (occurrences and disappearances).",
         {false, false, true}},
        {"Only when the cross stops blinking, look at the memorized location on the screen where the "
         "circle was previously located, and click with the mouse on the place where the circle was "
         "previously located.",
         {true, true, true}},
        {"If you make a mistake you can use the \"drag and drop\" mouse function to change your "
         "answer.",
         {true, true, true}},
        {"After that, in the input field (center of the screen), enter the memorized digits in the "
         "order in which they previously appeared.",
         {false, true, false}},
        {"After this, enter the number of flashes in the input field (center of the screen).",
         {false, false, true}},
        {"For a new task press the ENTER key.", {true, false, false}},
        {"For a new task press the ENTER key on the input field in the center of the screen.",
         {false, true, true}},
        {"You can return to the previous task until a circle appears. To return press the keys: "
         "Upwards Arrow or Leftwards Arrow.",
         {true, true, true}},
        {"The number of the task (item) you are currently on is shown in the upper left corner of "
         "the screen.",
         {true, true, true}},
        {"We recommend that you first go through the TRAINING exercise to perform this task. There "
         "you will find additional instructions that will make this task easier for you.",
         {true, true, true}},
        {"", {true, true, true}},
        {"Thanks for participating in the research.", {true, true, true}},
    };
    QStringList text;
    // The clamp also keeps the index inside the three flags of a row.
    const int column = std::clamp(second, 0, 2);
    for (const Line& line : lines) {
        if (line.in[column]) {
            // A row with empty text is appended too; it becomes the blank line between paragraphs
            // once the lines are joined.
            text.append(QString::fromUtf8(line.text));
        }
    }
    // Line feeds stand only between lines, none at the end: task 0 selects 14 rows and so gets 13
    // line feeds.
    return text.join(QLatin1Char('\n'));
}

} // namespace vemra
