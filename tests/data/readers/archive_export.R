# Reads the table that vemra export made from a folder of archives, as SPSS
# (haven) and as CSV (readr), and checks whose research each row is and
# when it was done:
#   Rscript archive_export.R TABLE.sav TABLE.csv EXPECTED.csv
# EXPECTED.csv has the columns archive, name and date (yyyy-mm-dd, empty
# where the archive's date cannot be read). Prints the differences and
# exits 1 when there are any.
suppressPackageStartupMessages({
  library(haven)
  library(readr)
})
args <- commandArgs(TRUE)
expected <- read_csv(args[3], col_types = "ccc", na = "", progress = FALSE)
problems <- character()
note <- function(...) problems <<- c(problems, paste0(...))

check <- function(d, file) {
  if (nrow(d) != nrow(expected)) note(file, ": ", nrow(d), " rows, not ", nrow(expected))
  for (column in c("archive", "name", "DateStamp")) {
    if (!column %in% names(d)) note(file, ": no column ", column)
  }
  if (length(problems) > 0) return()
  if (!inherits(d$DateStamp, "POSIXct")) note(file, ": DateStamp is ", class(d$DateStamp)[1])
  for (i in seq_len(min(nrow(d), nrow(expected)))) {
    if (!identical(as.character(d$archive[i]), expected$archive[i]))
      note(file, ": row ", i, " archive ", d$archive[i])
    if (!identical(as.character(d$name[i]), expected$name[i]))
      note(file, ": row ", i, " name ", deparse(d$name[i]), ", not ", deparse(expected$name[i]))
    want <- expected$date[i]
    got <- d$DateStamp[i]
    if (is.na(want)) {
      if (!is.na(got)) note(file, ": row ", i, " DateStamp ", format(got), ", not empty")
    } else if (is.na(got) || format(got, "%Y-%m-%d %H:%M:%S", tz = "UTC") != paste(want, "00:00:00")) {
      note(file, ": row ", i, " DateStamp ", format(got), ", not ", want)
    }
  }
}

check(zap_labels(read_sav(args[1])), args[1])
check(read_csv(args[2], show_col_types = FALSE, progress = FALSE, na = ""), args[2])
if (length(problems) > 0) {
  writeLines(problems, stderr())
  quit(status = 1)
}
cat("ok\n")
