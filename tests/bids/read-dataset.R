# Reads a dataset's tables as people read them (readr, with "n/a" as the
# missing value) and writes every cell as JSON for the test to compare:
#   Rscript read-dataset.R DATASET OUT.json
# Each table becomes {"columns": [...], "types": [...], "rows": [[...], ...]}
# keyed by its path inside the dataset; numbers as texts of 17 significant
# digits ("types" says what readr read).
suppressPackageStartupMessages({
  library(readr)
  library(jsonlite)
})
args <- commandArgs(trailingOnly = TRUE)
dataset <- args[1]
files <- list.files(dataset, pattern = "\\.tsv$", recursive = TRUE)
tables <- list()
for (f in files) {
  t <- read_tsv(file.path(dataset, f), na = "n/a", show_col_types = FALSE,
                locale = locale(encoding = "UTF-8"), progress = FALSE)
  if (length(problems(t)$row) > 0) {
    stop(paste("readr found problems in", f))
  }
  # Numbers as text with every digit they hold, so that nothing is lost on
  # the way to the test.
  for (j in seq_along(t)) {
    if (is.numeric(t[[j]])) {
      t[[j]] <- ifelse(is.na(t[[j]]), NA_character_, sprintf("%.17g", t[[j]]))
    }
  }
  tables[[f]] <- list(
    columns = names(t),
    types = unname(vapply(t, function(col) class(col)[1], "")),
    rows = lapply(seq_len(nrow(t)), function(i) unname(as.list(t[i, , drop = FALSE])))
  )
}
writeLines(toJSON(tables, auto_unbox = TRUE, na = "null", null = "null"), args[2],
           useBytes = TRUE)
