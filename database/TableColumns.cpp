/*
 * Describes the research database's four tables as data and turns that data into SQL. Each table
 * has a column list and a definition that refers to the list; both are function-local statics,
 * built on the first call, so the pointers and references handed out stay valid while the program
 * runs. CreateTableStatement walks a definition and takes each column's text from
 * ColumnDeclaration, while FindTable and FindColumn search the tables in the order of
 * DatabaseTables(). A change to a list therefore changes the schema of new databases, and
 * UpgradeSteps() has to bring existing ones to the same shape.
 */
#include "database/TableColumns.h"

#include "base/Text.h"

#include <array>
#include <cstddef>

namespace vemra {

namespace {

// "VARCHAR(n)" for a text column of n characters, built when compiling.
constexpr std::array<char, 24> VarcharType(int length)
{
    // The array's places after the eight characters of the prefix are zero, so the finished text
    // ends with a null without a step of its own. The longest int has 10 digits: 8 + 10 + 1 for
    // the bracket fills 19 of the 24 places.
    std::array<char, 24> type{'V', 'A', 'R', 'C', 'H', 'A', 'R', '('};
    std::size_t at = 8;
    char digits[12] = {};
    std::size_t count = 0;
    // Takes the digits from last to first, so 50 is stored as '0', '5'. The test on count lets a
    // length of 0 still give one digit instead of empty brackets. The length must not be negative,
    // as no sign is handled.
    for (int rest = length; rest > 0 || count == 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    // Reads the digits backwards to restore their order: for 50, '5' goes to place 8 and '0' to
    // place 9, which leaves place 10 for the bracket and gives VARCHAR(50).
    while (count > 0) {
        type[at++] = digits[--count];
    }
    type[at] = ')';
    return type;
}

// The subject's texts hold at most research_text_length characters.
constexpr std::array<char, 24> subject_text = VarcharType(research_text_length);

// The column of a table whose rows belong to a research, with one text in
// every table: the exports find a column's meaning by its name alone.
constexpr const char* research_id_legend = "research_id = The id of the research (table Vemra) the row belongs to.";
// Goes first into the item and the marker list. The reference names Vemra without quotes, just as
// CreateTableStatement does, so that PostgreSQL folds both to the same lower-case name; the id
// column is quoted because its declaration is.
constexpr ResearchColumn research_id_column{"research_id", "INTEGER NOT NULL REFERENCES Vemra (\"id\")",
                                            "INTEGER NOT NULL REFERENCES Vemra (\"id\")", ColumnKind::Integer,
                                            0, research_id_legend};

} // namespace

// The order of the entries is the column order of a new table and of ResearchColumnNames(). The
// engine numbers the rows: PostgreSQL's GENERATED ALWAYS refuses an id given in a plain INSERT, so
// an insert leaves id out, and SQLite's AUTOINCREMENT keeps the id of a deleted research from
// being given to another. TIME(0) and TIMESTAMP(0) hold whole seconds.
const std::vector<ResearchColumn>& ResearchColumns()
{
    // `duration` is a time of day, hh:mm:ss; `DateStamp` the local date and
    // time the row was stored, which the program never writes.
    static const std::vector<ResearchColumn> columns = {
        {"id", "INTEGER PRIMARY KEY AUTOINCREMENT", "INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY", ColumnKind::Integer, 0,
         "id = Automatically incremented numeric counter."},
        {"name_", subject_text.data(), subject_text.data(), ColumnKind::Text, research_text_length,
         "name_ = Person name."},
        {"surname", subject_text.data(), subject_text.data(), ColumnKind::Text, research_text_length,
         "surname = Person surname."},
        {"age", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "age = Person age."},
        {"gender", "VARCHAR(1)", "VARCHAR(1)", ColumnKind::Text, 1,
         "gender = Person gender [F=Female; M=Male]."},
        {"field1", subject_text.data(), subject_text.data(), ColumnKind::Text, research_text_length,
         "field1 = Custom optionally text field1. Max length=50."},
        {"field2", subject_text.data(), subject_text.data(), ColumnKind::Text, research_text_length,
         "field2 = Custom optionally text field2. Max length=50."},
        {"field3", subject_text.data(), subject_text.data(), ColumnKind::Text, research_text_length,
         "field3 = Custom optionally text field3. Max length=50."},
        {"form", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "form = Form [0=Form A; 1=Form B; 2=Pseudorandom]."},
        {"items", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "items = Total item count."},
        {"diameter", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "diameter = Circle diameter (pixels)."},
        {"timer1", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "timer1 = Time before stimulus. Units: milliseconds (ms, msec)."},
        {"timer2", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "timer2 = Stimulus display time. Units: milliseconds (ms, msec)."},
        {"timer3", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "timer3 = Time after stimulus  - delay time. Units: milliseconds (ms, msec)."},
        {"width", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "width = Screen inner width (pixels)."},
        {"height", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "height = Screen inner height (pixels)."},
        {"second", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "second = Second task [0=None; 1=Numbers memorize; 2=Shape counting]."},
        {"second_cnt", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "second_cnt = Number of items (digits,shapes) in the secondary task."},
        {"second_error", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "second_error = Items count with error in second task."},
        {"no_error", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "no_error = Number of items (tasks) without error. The error is less than the diameter of the circle."},
        {"error_10", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "error_10 = Number of items (tasks) with an error in the range 0% - 10% of the screen diagonal (pixels)."},
        {"error_20", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "error_20 = Number of items with an error in the range 10% - 20% of the screen diagonal (pixels)."},
        {"error_30", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "error_30 = Number of items with an error in the range 20% - 30% of the screen diagonal (pixels)."},
        {"error_50", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "error_50 = Number of items with an error in the range 30% - 50% of the screen diagonal (pixels)."},
        {"error_100", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "error_100 = Number of items with an error in the range 50% - 100% of the screen diagonal (pixels)."},
        {"M", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "M = Arithmetic Mean (Average) error for all items in a task (all 4 screen quadrants). Unit=pixel."},
        {"SD", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "SD = Standard deviation unbiased for all items in a task (all 4 quadrants). Unit=pixel. "},
        {"ML", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "ML = Arithmetic Mean LEFT quadrants of the screen (UP-LEFT + DOWN-LEFT screen quadrants)."},
        {"SDL", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "SDL = Standard deviation unbiased LEFT quadrants of the screen (UP-LEFT + DOWN-LEFT screen quadrants)."},
        {"MR", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "MR = Arithmetic Mean RIGHT quadrants of the screen (UP-RIGHT + DOWN-RIGHT screen quadrants)."},
        {"SDR", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "SDR = Standard deviation unbiased RIGHT quadrants of the screen (UP-RIGHT + DOWN-RIGHT screen quadrants)."},
        {"MU", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "MU = Arithmetic Mean UP quadrants of the screen (UP-LEFT + UP-RIGHT screen quadrants)."},
        {"SDU", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "SDU = Standard deviation unbiased UP quadrants of the screen (UP-LEFT + UP-RIGHT screen quadrants)."},
        {"MD", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "MD = Arithmetic Mean DOWN quadrants of the screen (DOWN-LEFT + DOWN-RIGHT screen quadrants)."},
        {"SDD", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "SDD = Standard deviation unbiased DOWN quadrants of the screen (DOWN-LEFT + DOWN-RIGHT screen quadrants)."},
        {"t_p_LR", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "t_p_LR = Probability Repeated measures Gosset t-test: 2 LEFT quadrants <--> 2 RIGHT quadrants (calculated probability for \nStudent's t-distribution). The statistical hypothesis of equal error on the LEFT and RIGHT quadrants of the screen was tested.  "},
        {"t_p_UD", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "t_p_UD = Probability Repeated measures Gosset t-test: 2 UP quadrants <--> 2 DOWN quadrants (calculated probability for\nStudent's t-distribution). The statistical hypothesis of equal error on the UP and DOWN quadrants of the screen was tested.   "},
        {"ANOVA_p_LR", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "ANOVA_p_LR = Repeated measures ANOVA. Equality of variances Probability 2 LEFT quadrants <--> 2 RIGHT quadrants. \nANOVA Probability (p-value) of a value of F greater than or equal to the observed value. The statistical hypothesis of equal error \non the LEFT and RIGHT quadrants of the screen was tested."},
        {"ANOVA_p_UD", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "ANOVA_p_UD = Repeated measures ANOVA. Equality of variances Probability 2 UP quadrants <--> 2 DOWN quadrants. \nANOVA Probability (p-value) of a value of F greater than or equal to the observed value. The statistical hypothesis of equal error \non the UP and DOWN quadrants of the screen was tested."},
        {"duration", "TIME", "TIME(0)", ColumnKind::Time, 0,
         "duration = Duration of the research."},
        {"DateStamp", "DATETIME DEFAULT (datetime('now', 'localtime'))", "TIMESTAMP(0) DEFAULT LOCALTIMESTAMP(0)", ColumnKind::DateTime, 0,
         "DateStamp = Date and time stamp."},
    };
    // UpgradeSteps() has no step for Vemra: a column added to this list needs one there, and must
    // allow NULL for the researches already stored.
    return columns;
}

// Vemra has no constraints after its columns, as its key is part of the id column's type. The two
// texts must be empty strings and not null, because CreateTableStatement reads their first
// character.
const TableDefinition& ResearchTable()
{
    // The definition keeps a reference to the list, not a copy. That holds because
    // ResearchColumns() returns a static, which is complete before this one and so is destroyed
    // after it.
    static const TableDefinition table{"Vemra", ResearchColumns(), "", ""};
    return table;
}

// New columns belong at the end. Those from timing_source on are the ones UpgradeSteps() adds, in
// the same order, so an upgraded table and a new one have their columns in the same places. The
// item number carries its own NOT NULL because SQLite, unlike PostgreSQL, lets NULL into the
// columns of such a composite primary key.
const std::vector<ResearchColumn>& ItemColumns()
{
    // For a text column the number in the type and the length field are written separately and
    // have to agree: second_result has 5 in both, just enough for "Error", and timing_source has
    // 6, for "vblank". PostgreSQL refuses a longer text, while SQLite does not enforce the number.
    static const std::vector<ResearchColumn> columns = {
        research_id_column,
        {"item", "INTEGER NOT NULL", "INTEGER NOT NULL", ColumnKind::Integer, 0,
         "item = Item number in the research, from 1; empty in a row of no item (a marker of the research's "
         "start or end)."},
        {"stimulus_x", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "stimulus_x = Stimulus circle centre, x (client pixels from the left)."},
        {"stimulus_y", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "stimulus_y = Stimulus circle centre, y (client pixels from the top)."},
        {"response_x", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "response_x = Response point, x (client pixels from the left)."},
        {"response_y", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "response_y = Response point, y (client pixels from the top)."},
        {"error", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "error = Distance from the response point to the edge of the stimulus circle, 0 inside it. Unit=pixel."},
        {"error_class", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "error_class = Error class [0=No error; 1=0% - 10%; 2=10% - 20%; 3=20% - 30%; 4=30% - 50%; "
         "5=50% - 100% of the screen diagonal]."},
        {"side_lr", "VARCHAR(1)", "VARCHAR(1)", ColumnKind::Text, 1,
         "side_lr = Stimulus screen half [L=LEFT; R=RIGHT]."},
        {"side_ud", "VARCHAR(1)", "VARCHAR(1)", ColumnKind::Text, 1,
         "side_ud = Stimulus screen half [U=UP; D=DOWN]."},
        {"second_stimulus", "VARCHAR(255)", "VARCHAR(255)", ColumnKind::Text, 255,
         "second_stimulus = Second task stimulus (the digits, or the number of flashes). Empty without a second task."},
        {"second_answer", "VARCHAR(255)", "VARCHAR(255)", ColumnKind::Text, 255,
         "second_answer = Second task answer as typed. Empty without a second task."},
        {"second_result", "VARCHAR(5)", "VARCHAR(5)", ColumnKind::Text, 5,
         "second_result = Second task result [OK; Error]. Empty without a second task."},
        // How the item was shown and answered; empty for an item stored
        // before the program recorded it.
        {"timing_source", "VARCHAR(6)", "VARCHAR(6)", ColumnKind::Text, 6,
         "timing_source = How the item was presented [vblank=every frame queued for the display's vertical blank, "
         "its time reported by the display; timer=repainted by the task timer]."},
        {"refresh_hz", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "refresh_hz = Refresh rate of the display, measured from its frames at the start of the run "
         "(vblank) or as the system reports it (timer). Unit=Hz."},
        {"stimulus_onset_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "stimulus_onset_ms = Stimulus onset, from the item's first frame. Unit=ms."},
        {"stimulus_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "stimulus_ms = Measured time the stimulus circle was on the screen. Unit=ms."},
        {"stimulus_frames", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "stimulus_frames = Frames the stimulus circle was on the screen (timer: its time divided by the "
         "frame period)."},
        {"frames_missed", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "frames_missed = Frames of the item shown later than planned or not at all (vblank only)."},
        {"response_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "response_ms = From the first frame of the response phase to the first accepted click. Unit=ms."},
        {"final_response_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "final_response_ms = From the first frame of the response phase to the last click or drop that "
         "set the response. Unit=ms."},
        {"answer_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "answer_ms = From the first frame of the response phase to the Enter that accepted the item. Unit=ms."},

        // The item in degrees of visual angle, for an eye at the viewing
        // distance in front of the cross (table VemraDisplay); empty
        // without the station's geometry, and where a measure is undefined.
        {"stimulus_eccentricity_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "stimulus_eccentricity_deg = Visual angle from the fixation cross to the stimulus centre. Unit=degree."},
        {"response_eccentricity_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "response_eccentricity_deg = Visual angle from the fixation cross to the response point. Unit=degree."},
        {"distance_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "distance_deg = Visual angle between the response point and the stimulus centre. Unit=degree."},
        {"error_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "error_deg = Visual angle between the response point and the nearest point of the circle's edge, "
         "0 inside it: the error in degrees. Unit=degree."},
        {"radial_error_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "radial_error_deg = Amplitude error: response eccentricity minus stimulus eccentricity. Unit=degree."},
        {"gain", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "gain = Response eccentricity divided by stimulus eccentricity. Empty for a stimulus on the centre."},
        {"angular_error_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "angular_error_deg = Direction error: polar angle of the response minus that of the stimulus about the "
         "centre, in (-180, 180], counter-clockwise as the person sees the screen positive. Empty for a point "
         "on the centre. Unit=degree."},

        // Where the item lies in the research, to line its times up with
        // recordings; empty for an item stored before the program recorded it.
        {"item_start_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "item_start_ms = From the research's first frame (item 1's first frame) to the item's first frame. "
         "Empty where the item was presented on another path than item 1 (its clock is another). Unit=ms."},
        {"response_onset_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "response_onset_ms = From the item's first frame to the moment response_ms, final_response_ms and "
         "answer_ms count from: the first frame of the response phase, or, for an item whose response was "
         "changed after going back, the moment it could be answered again. Unit=ms."},
    };
    return columns;
}

// The key is the pair, so item 1 can occur in each research but not twice in one.
const TableDefinition& ItemTable()
{
    // The key's columns are quoted to match the names as QuotedColumn writes them. Both engines
    // accept the same text here; the definition still takes one for each, as the types do.
    static const TableDefinition table{"VemraItems", ItemColumns(),
                                       "PRIMARY KEY (\"research_id\", \"item\")",
                                       "PRIMARY KEY (\"research_id\", \"item\")"};
    return table;
}

// Unlike in VemraItems, item may be NULL here, since a marker of the research's start or end
// belongs to no item. Its legend has the same words as in ItemColumns() because FindColumn gives
// the entry of VemraItems for "item", whichever table the caller has in mind.
const std::vector<ResearchColumn>& MarkerColumns()
{
    // The longest event name in the legend, stimulus_offset, takes 15 of the 20 characters. A name
    // beyond 20 would need a wider column, which an upgrade step cannot express: it names a table
    // to create or a column to add, not a type to change.
    static const std::vector<ResearchColumn> columns = {
        research_id_column,
        {"marker", "INTEGER NOT NULL", "INTEGER NOT NULL", ColumnKind::Integer, 0,
         "marker = Marker number in the research, from 1, in the order of the events."},
        {"item", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "item = Item number in the research, from 1; empty in a row of no item (a marker of the research's "
         "start or end)."},
        {"event", "VARCHAR(20)", "VARCHAR(20)", ColumnKind::Text, 20,
         "event = The event [research_start; research_end; item_start; stimulus_onset; stimulus_offset; "
         "response_phase; click; drop; answer; go_back]."},
        {"code", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "code = The byte written to the marker port (1-255)."},
        {"written_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "written_ms = When the byte was handed to the port, from the research's start (the clock of the "
         "frames' times). Empty when it was not sent. Unit=ms."},
        {"frame_ms", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "frame_ms = Completion of the frame that showed the event, from the research's start; empty for "
         "responses and for the research's start and end. Unit=ms."},
        {"failure", "VARCHAR(255)", "VARCHAR(255)", ColumnKind::Text, 255,
         "failure = Why the marker was not sent (or its line not set low again); empty when it was."},
    };
    return columns;
}

// research_id is written out here instead of taken from research_id_column, because its type also
// makes it the primary key. That limits the table to one row per research, where items and markers
// have many; the legend is still the shared text.
const std::vector<ResearchColumn>& DisplayColumns()
{
    // The station's geometry of a research and its measures in degrees of
    // visual angle; a size or measure that is missing is empty.
    static const std::vector<ResearchColumn> columns = {
        {"research_id", "INTEGER NOT NULL PRIMARY KEY REFERENCES Vemra (\"id\")",
         "INTEGER NOT NULL PRIMARY KEY REFERENCES Vemra (\"id\")", ColumnKind::Integer, 0, research_id_legend},
        {"width_px", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "width_px = Width of the screen the task ran on (pixels)."},
        {"height_px", "INTEGER", "INTEGER", ColumnKind::Integer, 0,
         "height_px = Height of the screen the task ran on (pixels)."},
        {"width_mm", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "width_mm = Visible width of the screen. Unit=mm."},
        {"height_mm", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "height_mm = Visible height of the screen. Unit=mm."},
        {"viewing_distance_mm", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "viewing_distance_mm = Distance from the eye to the screen centre (the fixation cross). Unit=mm."},
        {"size_source", "VARCHAR(7)", "VARCHAR(7)", ColumnKind::Text, 7,
         "size_source = Where the screen size came from [display=reported by the display; entered=entered "
         "by the examiner]."},
        {"px_per_deg_x", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "px_per_deg_x = Pixels that one degree spans from the centre along x."},
        {"px_per_deg_y", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "px_per_deg_y = Pixels that one degree spans from the centre along y."},
        {"mean_distance_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "mean_distance_deg = Mean visual angle between response point and stimulus centre. Unit=degree."},
        {"systematic_x_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "systematic_x_deg = Systematic error, x: mean response-minus-stimulus position in degrees, "
         "atan(x_mm / D), right positive. Unit=degree."},
        {"systematic_y_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "systematic_y_deg = Systematic error, y: the same with atan(y_mm / D), up positive. Unit=degree."},
        {"systematic_error_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "systematic_error_deg = Systematic error: length of the mean response-minus-stimulus vector. Unit=degree."},
        {"variable_error_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "variable_error_deg = Variable error: root mean square length of each response-minus-stimulus vector "
         "minus their mean. Unit=degree."},
        {"mean_abs_angular_error_deg", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "mean_abs_angular_error_deg = Mean absolute direction (angular) error. Unit=degree."},
        {"mean_gain", "REAL", "DOUBLE PRECISION", ColumnKind::Real, 0,
         "mean_gain = Mean gain (response / stimulus eccentricity)."},
    };
    // The step for VemraDisplay creates the table whole from this list, so it does nothing for a
    // database that has the table already. A column added here later needs a step of its own.
    return columns;
}

// Keyed by the marker's number and not by the item's: one item can have several markers, such as
// its onset, its offset and a click, and some markers have no item.
const TableDefinition& MarkerTable()
{
    static const TableDefinition table{"VemraMarkers", MarkerColumns(),
                                       "PRIMARY KEY (\"research_id\", \"marker\")",
                                       "PRIMARY KEY (\"research_id\", \"marker\")"};
    return table;
}

// Empty constraints again: the primary key stands in the type of research_id, and a second one
// after the columns would be refused by both engines.
const TableDefinition& DisplayTable()
{
    static const TableDefinition table{"VemraDisplay", DisplayColumns(), "", ""};
    return table;
}

// Vemra comes first because the other three tables refer to its id, and PostgreSQL refuses a
// reference to a table that does not exist yet. The order also decides which entry FindColumn
// returns for a name that several tables share.
const std::vector<const TableDefinition*>& DatabaseTables()
{
    // The pointers lead to the statics inside the four functions. Calling them here builds those
    // definitions and their lists before this vector is complete, so there is no start-up order to
    // keep.
    static const std::vector<const TableDefinition*> tables = {&ResearchTable(), &ItemTable(), &DisplayTable(),
                                                                &MarkerTable()};
    return tables;
}

// Letter case is ignored because PostgreSQL reports the unquoted table names in lower case:
// "vemraitems" finds VemraItems. The whole name has to match, so "vemraitem" gives null. The
// caller does not own the result and must not delete it.
const TableDefinition* FindTable(const QString& name)
{
    for (const TableDefinition* table : DatabaseTables()) {
        if (name.compare(QLatin1String(table->name), Qt::CaseInsensitive) == 0) {
            return table;
        }
    }
    return nullptr;
}

// The first step makes VemraItems from today's full list, so the column steps after it matter to a
// database whose VemraItems is older. One that ends at answer_ms has 22 of the 31 columns: it
// still needs the seven in degrees, the two that place an item in its research, and the tables
// VemraDisplay and VemraMarkers.
const std::vector<UpgradeStep>& UpgradeSteps()
{
    // The names are plain strings that the compiler does not compare with the lists, so a table or
    // column renamed there must be renamed here too. Steps of one table must keep their order,
    // since each column goes to the end of the table: swapping two would give upgraded databases
    // another column order than new ones.
    static const std::vector<UpgradeStep> steps = {
        // The items of each research.
        {"VemraItems", nullptr},
        // The items' timing.
        {"VemraItems", "timing_source"},
        {"VemraItems", "refresh_hz"},
        {"VemraItems", "stimulus_onset_ms"},
        {"VemraItems", "stimulus_ms"},
        {"VemraItems", "stimulus_frames"},
        {"VemraItems", "frames_missed"},
        {"VemraItems", "response_ms"},
        {"VemraItems", "final_response_ms"},
        {"VemraItems", "answer_ms"},
        // The items and the researches in degrees of visual angle.
        {"VemraItems", "stimulus_eccentricity_deg"},
        {"VemraItems", "response_eccentricity_deg"},
        {"VemraItems", "distance_deg"},
        {"VemraItems", "error_deg"},
        {"VemraItems", "radial_error_deg"},
        {"VemraItems", "gain"},
        {"VemraItems", "angular_error_deg"},
        {"VemraDisplay", nullptr},
        // The event markers of each research.
        {"VemraMarkers", nullptr},
        // Where each item lies in its research.
        {"VemraItems", "item_start_ms"},
        {"VemraItems", "response_onset_ms"},
    };
    return steps;
}

// Keeps the order of the list and gives the names without quotes. For use in SQL each still has to
// go through QuotedColumn, or PostgreSQL would look for sdl instead of SDL.
QStringList ColumnNames(const std::vector<ResearchColumn>& columns)
{
    QStringList names;
    for (const auto& c : columns) {
        names << QString::fromLatin1(c.name);
    }
    return names;
}

// The names include id and DateStamp, whose values come from the database itself, so the list
// serves for reading a whole row but is not as it stands a list of columns to insert.
QStringList ResearchColumnNames()
{
    return ColumnNames(ResearchColumns());
}

// The first match wins, in the order of DatabaseTables(). research_id stands in three tables and
// item in two, so the entry found for them is that of VemraItems; its legend fits the others, but
// its type need not: item is NOT NULL there and nullable in VemraMarkers. Code that needs the
// declaration for a certain table should go through that table's own columns.
const ResearchColumn* FindColumn(const QString& name)
{
    for (const TableDefinition* table : DatabaseTables()) {
        for (const auto& c : table->columns) {
            // As case is ignored, "sdl" finds SDL. Two columns with different meanings must
            // therefore not differ in case alone, not even in different tables, or the later one
            // could not be found.
            if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
                return &c;
            }
        }
    }
    return nullptr;
}

// The name is put between the quotes unchanged, so it must not contain a double quote itself. The
// names in the column lists meet this.
QString QuotedColumn(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Joins the column declarations in list order and puts the table's constraints last, where SQL
// expects them. For VemraMarkers the result begins CREATE TABLE VemraMarkers ("research_id"
// INTEGER NOT NULL and ends PRIMARY KEY ("research_id", "marker")). The table name stays unquoted,
// which the references to Vemra in the column types rely on.
QString CreateTableStatement(const TableDefinition& table, DatabaseEngine engine)
{
    const bool sqlite = engine == DatabaseEngine::Sqlite;
    QStringList defs;
    for (const auto& c : table.columns) {
        defs << ColumnDeclaration(c, engine);
    }
    const char* constraints = sqlite ? table.sqlite_constraints : table.postgresql_constraints;
    // An empty text must not be appended: join would leave a comma before the closing bracket,
    // which is a syntax error on both engines.
    if (*constraints) {
        defs << QLatin1String(constraints);
    }
    // Both places are filled by one arg call, so a percent sign followed by a digit in the
    // inserted text would not be taken for a place to fill.
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(table.name), defs.join(QStringLiteral(", ")));
}

// The column M becomes "M" REAL on SQLite and "M" DOUBLE PRECISION on PostgreSQL. The types differ
// because REAL is an 8-byte number in SQLite but a 4-byte one in PostgreSQL, which would lose
// digits of the measures. An engine other than Sqlite is treated as PostgreSQL.
QString ColumnDeclaration(const ResearchColumn& column, DatabaseEngine engine)
{
    return QuotedColumn(QLatin1String(column.name)) + QLatin1Char(' ') +
           QLatin1String(engine == DatabaseEngine::Sqlite ? column.sqlite_type : column.postgresql_type);
}

// Integer, Time and DateTime share the default of 100, and so would a kind added to ColumnKind
// without a case of its own here.
int ColumnWidth(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Text:
        return 200;
    case ColumnKind::Real:
        return 150;
    default:
        return 100;
    }
}

} // namespace vemra
