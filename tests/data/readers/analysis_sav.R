# Reads the SPSS exports with haven and the CSV exports with readr and
# compares them with the database's rows in the JSON file named by the
# first argument. Prints the differences and exits 1 when there are any.
suppressPackageStartupMessages({
  library(haven)
  library(jsonlite)
  library(readr)
})
expected <- fromJSON(commandArgs(TRUE)[1], simplifyVector = FALSE)
problems <- character()
note <- function(...) problems <<- c(problems, paste0(...))

for (t in expected$tables) {
  names <- vapply(t$columns, function(c) c$name, "")
  kinds <- vapply(t$columns, function(c) c$kind, "")
  d <- read_sav(t$sav)
  if (!identical(names(d), names)) note(t$sav, ": names ", paste(names(d), collapse = ","))
  if (nrow(d) != length(t$rows)) note(t$sav, ": ", nrow(d), " rows")
  for (j in seq_along(names)) {
    if (j > ncol(d)) break
    x <- d[[j]]
    want_label <- substr(t$meanings[[j]], 1, 255)
    got_label <- attr(x, "label")
    if (nzchar(want_label) && !identical(got_label, want_label))
      note(t$sav, ": label of ", names[j], ": ", deparse(got_label))
    if (kinds[j] == "datetime" && !inherits(x, "POSIXct")) note(t$sav, ": ", names[j], " is ", class(x)[1])
    if (kinds[j] == "time" && !inherits(x, "hms")) note(t$sav, ": ", names[j], " is ", class(x)[1])
    values <- zap_labels(x)
    for (i in seq_len(min(nrow(d), length(t$rows)))) {
      want <- t$rows[[i]][[j]]
      got <- values[i]
      ok <- if (is.null(want)) {
        if (kinds[j] == "text") identical(got, "") else is.na(got)
      } else if (kinds[j] == "text") {
        identical(got, want)
      } else if (kinds[j] == "datetime") {
        identical(format(got, "%Y-%m-%dT%H:%M:%S", tz = "UTC"), want)
      } else if (kinds[j] == "time") {
        identical(format(hms::as_hms(got)), want)
      } else {
        isTRUE(as.numeric(got) == want)
      }
      if (!ok) note(t$sav, ": row ", i, " ", names[j], ": ", format(got), ", not ", format(want))
    }
  }
  for (v in t$value_labels) {
    labels <- attr(d[[v$column]], "labels")
    for (p in v$labels) {
      got <- unname(labels[p[[2]]])
      if (length(got) != 1 || is.na(got) || as.character(got) != p[[1]])
        note(t$sav, ": value label ", p[[2]], " of ", v$column, ": ", deparse(labels))
    }
  }
  csv <- read_csv(t$csv, show_col_types = FALSE, progress = FALSE, na = "")
  for (j in seq_along(names)) {
    x <- csv[[names[j]]]
    if (kinds[j] == "datetime" && !inherits(x, "POSIXct")) note(t$csv, ": readr reads ", names[j], " as ", class(x)[1])
    if (kinds[j] == "time" && !inherits(x, "hms")) note(t$csv, ": readr reads ", names[j], " as ", class(x)[1])
  }
}
if (length(problems) > 0) {
  writeLines(problems, stderr())
  quit(status = 1)
}
cat("ok\n")
