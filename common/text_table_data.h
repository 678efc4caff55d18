// The built-in rows of the text table, generated at build time from
// resources/text_table.tsv. Only the text table reads them directly.
#pragma once

namespace corvada {

// Key of each row with a key, in row order.
extern const char* const kTextTableKeys[278];
// Texts of those rows, one per built-in language in column order.
extern const char16_t* const kTextTableTexts[278][9];

}  // namespace corvada
