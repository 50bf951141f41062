// The option the build of tests/api/added_row adds to the table, as a new
// option is added: one row, calling an operation's function.
    {.word = "-addedRow", .values = {whole("steps", "2")}, .run = IMG_CALLS(inPlace, quantize), .inUsage = true,
     .description = "quantizes each colour component to 2^steps levels, as the row a test adds",
     .stage = stageOf<quantizeStage>},
