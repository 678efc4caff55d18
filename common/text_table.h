// The user-interface texts in the nine built-in languages, the current
// language, and how the default language follows the user's environment.
//
// Every shown text is a row of the table, addressed by a typed TextId; the
// columns are languages. Columns 0 to 8 are built in; columns 9 + k come from
// an ExtraLanguageColumns provider (the language file), none by default. The
// rows are generated at build time from resources/text_table.tsv.
//
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvada {

// One row of the text table. The value is the row number and every enumerator
// is named exactly as its key, so language files and callers share one name.
enum class TextId : int {
  NO_TEXT = -1,  // always the empty text
  LBL_LANGUAGE_VERSION = 0,
  LBL_LANGUAGECODE = 1,
  HOTFOLDER_BTN_CLOSE = 2,
  JOBLOG_BTN_CLOSE = 3,
  GENERAL_BTN_HOTFOLDERFILEHANDLINGMOVETO = 4,
  GENERAL_BTN_SAVESENTPDL = 5,
  CONFIGURE_BTN_OK = 6,
  SEARCH_BTN_OK = 7,
  SPECIFYPRINTERMODEL_BTN_OK = 8,
  MSG_LBL_FILENOTFOUND_OK = 9,
  MSG_LBL_DELETE_NETWORKPRINTER_OK = 10,
  MSG_LBL_DELETE_NAMEDSETTING_OK = 11,
  GENERAL_LBL_DIRDIALOG = 12,
  HOTFOLDER_LBL_DIRDIALOG = 13,
  GENERAL_LBL_HOTFOLDERFILEHANDLING = 14,
  GENERAL_LBL_SENDEXISTINGFILES = 15,
  GENERAL_RB_HOTFOLDERFILEHANDLINGMOVETO = 16,
  FILE_LBL_WILDCARD_CREATELINK = 17,
  FILE_LBL_PRINTABLEFILES = 18,
  FILE_LBL_WILDCARD = 19,
  FILE_LBL_PS = 20,
  FILE_LBL_EPS = 21,
  FILE_LBL_TIF = 22,
  FILE_LBL_PDF = 23,
  FILE_LBL_PCL = 24,
  FILE_LBL_JPG = 25,
  FILE_LBL_TXT = 26,
  FILE_LBL_ZIP = 27,
  FILE_LBL_XPS = 28,
  FILE_LBL_PRN = 29,
  FILE_LBL_CSV = 30,
  FILENAME_LBL_COPY = 31,
  MAIN_BTN_COPY = 32,
  HOTFOLDER_LBL_DEFAULT = 33,
  HOTFOLDER_LBL_ENABLED = 34,
  HOTFOLDER_LBL_FOLDER = 35,
  HOTFOLDER_LBL_PRINTER = 36,
  HOTFOLDER_LBL_SETTINGS = 37,
  HOTFOLDER_LBL_UNMODIFIED = 38,
  GENERAL_LBL_LANGUAGE = 39,
  LANGUAGE_NATIVE = 40,
  LANGUAGE_CHINESECN = 41,
  LANGUAGE_CHINESETW = 42,
  LANGUAGE_FRENCH = 43,
  LANGUAGE_GERMAN = 44,
  LANGUAGE_ITALIAN = 45,
  LANGUAGE_JAPANESE = 46,
  LANGUAGE_SPANISH = 47,
  LANGUAGE_USENGLISH = 48,
  LANGUAGE_KOREAN = 49,
  LBL_VERSION = 50,
  FILE_LBL_PROMPT = 51,
  FILE_LBL_EXPORTJOB = 52,
  MAIN_BTN_ADD = 53,
  MAIN_BTN_CONFIGURE = 54,
  GENERAL_GRP_CONFIGURE = 55,
  CONFIGURE_LBL_CONFIGURE = 56,
  MAIN_BTN_CREATELINK = 57,
  MAIN_LBL_FILEDIALOGCREATELINK = 58,
  MAIN_BTN_DELETE = 59,
  HOTFOLDER_BTN_DELETE = 60,
  MAIN_BTN_REMOVE = 61,
  GENERAL_RB_HOTFOLDERFILEHANDLINGDELETE = 62,
  MAIN_BTN_EDIT = 63,
  MAIN_BTN_VIEW = 64,
  MAIN_BTN_EDITPRINT = 65,
  MAIN_BTN_EXIT = 66,
  MAIN_BTN_NEW = 67,
  HOTFOLDER_BTN_NEW = 68,
  MAIN_BTN_PRINT = 69,
  MAIN_GRP_FILES = 70,
  MAIN_GRP_PRINTERS = 71,
  MAIN_GRP_PRINTERSANDSETTINGS = 72,
  MAIN_LBL_FILENAME = 73,
  MAIN_LBL_PATHNAME = 74,
  MAIN_LBL_PRINTERNAME = 75,
  SEARCH_LBL_PRINTERLIST_PRINTERNAME = 76,
  JOBLOG_LBL_PRINTER = 77,
  MAIN_LBL_SETTING = 78,
  MSG_ERR_OPENPRINTER = 79,
  MSG_LBL_ERROR_ADDNETWORKPRINTER_NOCONNECTION = 80,
  MSG_ERR_STARTDOCPRINTER = 81,
  MSG_ERR_STARTPAGEPRINTER = 82,
  MSG_ERR_WRITETOPRINTER = 83,
  MSG_LBL_ABORTALL = 84,
  PROGRESS_BTN_CANCEL = 85,
  CONFIGURE_BTN_CANCEL = 86,
  MSG_LBL_CANCELACTIVEJOBS = 87,
  MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_CANCEL = 88,
  SEARCH_BTN_CANCEL = 89,
  SPECIFYPRINTERMODEL_BTN_CANCEL = 90,
  MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_CANCEL = 91,
  EXIT_BTN_CANCEL = 92,
  MSG_LBL_DELETE_NETWORKPRINTER_CANCEL = 93,
  MSG_LBL_DELETE_NAMEDSETTING_CANCEL = 94,
  PROGRESS_LBL_TITLE = 95,
  EXPORT_PROGRESS_LBL_TITLE = 96,
  MAIN_BTN_LOG = 97,
  JOBLOG_GRP_JOBLOG = 98,
  JOBLOG_LBL_JOBLOG = 99,
  MAIN_BTN_WATCH = 100,
  MAIN_BTN_HELP = 101,
  CONFIGURE_BTN_HELP = 102,
  JOBLOG_BTN_HELP = 103,
  SEARCH_BTN_HELP = 104,
  SPECIFYPRINTERMODEL_BTN_HELP = 105,
  CONFIGURE_PNL_GENERAL = 106,
  CONFIGURE_PNL_HOTFOLDERS = 107,
  HOTFOLDER_GRP_HOTFOLDER = 108,
  CONFIGURE_PNL_ABOUT = 109,
  ABOUT_LBL_PRODUCTNAME = 110,
  JOBLOG_LBL_DATETIMER = 111,
  JOBLOG_LBL_USER = 112,
  JOBLOG_LBL_FILENAME = 113,
  JOBLOG_LBL_HOTFOLDERPATH = 114,
  JOBLOG_BTN_EXPORT = 115,
  JOBLOG_LBL_TRANSMISSIONRESULT = 116,
  JOBLOG_LBL_TRANSMISSIONRESULT_OK = 117,
  JOBLOG_LBL_TRANSMISSIONRESULT_CANCELED = 118,
  GENERAL_LBL_REMOVESUBMITTEDFILES = 119,
  TASKBAR_LBL_MONITORHOTFOLDERS_START = 120,
  TASKBAR_LBL_MONITORHOTFOLDERS_STOP = 121,
  TASKBAR_LBL_MONITORHOTFOLDERS_EXIT = 122,
  TASKBAR_LBL_BALLONTEXT_NORMAL = 123,
  TASKBAR_LBL_BALLONTEXT_BUSY = 124,
  TASKBAR_LBL_BALLONTEXT_SUSPENDED = 125,
  MSG_LBL_HOTFOLDERSUSPENDTITLE = 126,
  MSG_LBL_HOTFOLDERSUSPEND = 127,
  MSG_LBL_HOTFOLDERSUSPENDFOREXIT = 128,
  MSG_LBL_HOTFOLDERSUSPENDFORSHUTDOWN = 129,
  MSG_LBL_FINISHEACTIVEJOBS = 130,
  MSG_LBL_CONTINUE = 131,
  MSG_LBL_FILENOTFOUND_ADDITIONAL_BUTTON_TEXT = 132,
  MSG_LBL_FILENOTFOUND_LASTFILETEXT = 133,
  MSG_LBL_FILENOTFOUNDTITLE = 134,
  MSG_LBL_CREATEFOLDERPATH = 135,
  MSG_LBL_CREATEFOLDERPATH2 = 136,
  MSG_LBL_ERROR_CREATEFOLDER = 137,
  MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_TEXT = 138,
  MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_DIALOGTITLE = 139,
  MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_DIALOGTITLE = 140,
  MSG_LBL_DELETE_NAMEDJOBSETTING_USED_WITH_HOTFOLDER_DISABLE = 141,
  MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_DISABLE = 142,
  SEARCH_LBL_PRINTERLIST_IP = 143,
  SEARCH_LBL_PRINTERLIST_MODEL = 144,
  SEARCH_BTN_SEARCHAGAIN_START = 145,
  SEARCH_BTN_SEARCHAGAIN_STOP = 146,
  MAIN_BTN_SEARCH = 147,
  SEARCH_RB_SEARCHTHESUBNET = 148,
  SEARCH_RB_MANUALLYADDPRINTER = 149,
  SEARCH_LBL_NOTE_1 = 150,
  SEARCH_LBL_NOTE_2 = 151,
  SEARCH_LBL_NOTE_3 = 152,
  SEARCH_LBL_NOTE_4 = 153,
  SEARCH_LBL_SEARCH = 154,
  SPECIFYPRINTERMODEL_LBL_NOTE = 155,
  SPECIFYPRINTERMODEL_LBL_SPECIFYPRINTERMODEL = 156,
  SPECIFYPRINTERMODEL_LBL_MODELS = 157,
  SEARCH_GRP_CONNECTIONDETAILS = 158,
  SEARCH_LBL_PORT = 159,
  SEARCH_LBL_WAKETIMEOUT = 160,
  SEARCH_LBL_WAKETIMEOUTUNIT = 161,
  MSG_LBL_DELETE_NETWORKPRINTER_USED_WITH_HOTFOLDER_TEXT = 162,
  MSG_LBL_DELETE_HOTFOLDER_DIALOGTITLE = 163,
  MSG_LBL_DELETE_HOTFOLDER_TEXT = 164,
  MSG_LBL_DELETE_HOTFOLDER_TEXTWITHFILES = 165,
  MAIN_MENU_COPY = 166,
  MAIN_MENU_PASTE = 167,
  MAIN_MENU_CUT = 168,
  MAIN_MENU_SELECTALL = 169,
  MAIN_MENU_QUIT = 170,
  MAIN_MENU_EDIT = 171,
  MSG_SHUTDOWNBLOCKREASON_HOTFOLDERSPRINTING = 172,
  EXIT_LBL_MAIN_TRAY = 173,
  EXIT_LBL_MAIN_DOCK = 174,
  EXIT_LBL_EXTENDED = 175,
  EXIT_BTN_EXIT = 176,
  EXIT_BTN_MINIMIZE_TRAY = 177,
  EXIT_BTN_MINIMIZE_DOCK = 178,
  HOTFOLDER_LBL_PATH_ALREADY_MONITORED = 179,
  HOTFOLDER_LBL_PATH_ALREADY_USED_AS_SUBFOLDER = 180,
  HOTFOLDER_LBL_HOTFOLDER_LIMIT_REACHED = 181,
  HOTFOLDER_LBL_PATH_INVALID = 182,
  MSG_LBL_ERROR_ADDNETWORKPRINTER_TITLE = 183,
  MSG_LBL_ERROR_ADDNETWORKPRINTER_INVALIDPORT = 184,
  MSG_LBL_DELETE_NETWORKPRINTER_DIALOGTITLE = 185,
  MSG_LBL_DELETE_NAMEDSETTING_DIALOGTITLE = 186,
  MSG_LBL_DELETE_NETWORKPRINTER = 187,
  MSG_LBL_DELETE_NAMEDSETTING = 188,
  MSG_LBL_ERROR_ADDNETWORKPRINTER_NOTSUPPORTEDMODEL = 189,
  MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER = 190,
  MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_COLON = 191,
  MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_DOT = 192,
  MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER_COMMA = 193,
  MSG_LBL_ERROR_PRINTING_DISABLEDPORT = 194,
  HOTFOLDER_LBL_HOTFOLDER_DIFFERENT_OWNER = 195,
  MSG_LBL_ERROR_ADDNETWORKPRINTER_ALREADYEXISTS = 196,
  MSG_LBL_ERROR_UNPRINTED_FILES_TITLE = 197,
  MSG_LBL_ERROR_UNPRINTED_FILES = 198,
  GENERAL_LBL_SAVESENTPDL = 199,
  GENERAL_LBL_LIMIT = 200,
  GENERAL_SPIN_LIMITUNIT = 201,
  GENERAL_BTN_EXPORT = 202,
  GENERAL_BTN_IMPORT = 203,
  GENERAL_LBL_EXPORTTITLE = 204,
  GENERAL_LBL_IMPORTTITLE = 205,
  GENERAL_LBL_EXPORTIMPORTFILEFORMAT = 206,
  OPT_LANGUAGE_ID = 207,
  OPT_LANGUAGE_KEYS = 208,
  HOTFOLDER_LBL_PRINTER_NOT_AVAILABLE = 209,
  MSG_LBL_ERROR_SAVE_HOTFOLDERS = 210,
  MSG_LBL_IMPORT_UNREADABLE = 211,
  MSG_LBL_IMPORT_NOCONFIGURATION = 212,
  MSG_LBL_IMPORT_INCOMPLETE = 213,
  MSG_LBL_IMPORT_STOREFAILED = 214,
  MSG_LBL_IMPORT_UNSERVED = 215,
  MSG_LBL_ERROR_SAVE_GENERAL = 216,
  MSG_LBL_ERROR_SAVE_PRINTERS = 217,
  LBL_ALL_RIGHTS_RESERVED = 218,
  MSG_LBL_FILE_EXISTS_REPLACE = 219,
  MSG_LBL_JOBLOG_UNREADABLE = 220,
  MSG_LBL_ACCEPTEDFILES_NOTWRITTEN = 221,
  JOBLOG_LBL_READING = 222,
  JOBLOG_LBL_TRANSMISSIONRESULT_SUBMITTED = 223,
  MSG_LBL_UNPRINTED_REASON_NOTFOUND = 224,
  MSG_LBL_UNPRINTED_REASON_UNREADABLE = 225,
  MSG_LBL_UNPRINTED_REASON_CUTSHORT = 226,
  MSG_LBL_UNPRINTED_REASON_FOLDER = 227,
  MSG_LBL_UNPRINTED_REASON_UNSUPPORTEDTYPE = 228,
  MSG_LBL_UNPRINTED_REASON_NOPRINTER = 229,
  MSG_LBL_UNPRINTED_REASON_UNKNOWNSETTING = 230,
  MSG_LBL_UNPRINTED_REASON_CANCELLED = 231,
  MSG_LBL_UNPRINTED_REASON_PRINTERREFUSED = 232,
  MSG_LBL_UNPRINTED_REASON_TIMEDOUT = 233,
  MSG_LBL_UNPRINTED_REASON_PLUGINFAILED = 234,
  MSG_LBL_UNPRINTED_REASON_NOTSENT = 235,
  MSG_LBL_UNPRINTED_PRINTERNOTKNOWN = 236,
  MSG_LBL_UNPRINTED_NOPRINTERCHOSEN = 237,
  MSG_LBL_UNPRINTED_SETTINGNOTKNOWN = 238,
  MSG_LBL_UNPRINTED_SEVERALPRINTERS = 239,
  MSG_LBL_UNPRINTED_NOPLUGINPRINTER = 240,
  MSG_LBL_UNPRINTED_PRINTERNOTAVAILABLE = 241,
  MSG_LBL_UNPRINTED_PLUGINNOTFOUND = 242,
  MSG_LBL_UNPRINTED_PLUGINNOTFOUND_FILE = 243,
  MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FILEOWNER = 244,
  MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FOLDEROWNER = 245,
  MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FILEANYUSER = 246,
  MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FOLDERANYUSER = 247,
  MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FILEGROUP = 248,
  MSG_LBL_UNPRINTED_PLUGINUNTRUSTED_FOLDERGROUP = 249,
  MSG_LBL_UNPRINTED_QUEUENOTFOUND = 250,
  MSG_LBL_INSTANCE_NOTANSWERING = 251,
  MSG_LBL_NOTICE_STORE_LOCKED = 252,
  MSG_LBL_NOTICE_STORE_BUSY = 253,
  MSG_LBL_NOTICE_STORE_UNCONVERTIBLE = 254,
  MSG_LBL_NOTICE_STORE_TOODEEP = 255,
  MSG_LBL_NOTICE_STORE_TOOLARGE = 256,
  MSG_LBL_NOTICE_RECORD_SKIPPED = 257,
  MSG_LBL_NOTICE_NOLOCALPRINTERS = 258,
  MSG_LBL_NOTICE_HISTORYNOTWRITTEN = 259,
  MSG_LBL_NOTICE_HISTORYNOTWRITTEN_EITHER = 260,
  MSG_LBL_NOTICE_MOVETARGETREFUSED = 261,
  MSG_LBL_PRINTSERVER_LIBRARYMISSING = 262,
  MSG_LBL_PRINTSERVER_LIBRARYINCOMPLETE = 263,
  MSG_LBL_PRINTSERVER_UNREACHABLE = 264,
  MSG_LBL_PRINTSERVER_UNREACHABLE_REASON = 265,
  MSG_LBL_PRINTSERVER_NOTANSWERING = 266,
  MSG_LBL_PRINTSERVER_REFUSED = 267,
  MSG_LBL_ERROR_SAVE_HOTFOLDERS_GENERAL = 268,
  MSG_LBL_UNPRINTED_REASON_SESSIONENDED = 269,
  MSG_LBL_INSTANCE_WAITING = 270,
  MSG_LBL_MAIN_PRINTSERVER_NOTANSWERING = 271,
  SEND_LBL_PRINTER_TAKING_JOB = 272,
  MSG_LBL_NOTICE_STORE_NOTAFILE = 273,
  MSG_LBL_NOTICE_HOTFOLDERUNWATCHED = 274,
  MSG_LBL_IMPORT_SERVERNOTANSWERING = 275,
  MSG_LBL_IMPORT_QUEUEMISSING = 276,
  MSG_LBL_NOTICE_STORE_TOOMANY = 277,
  TABLE_END = 278,  // the empty row that ends the table; it has no key
};

inline constexpr int kTextIdCount = 278;  // rows with a key, TextId 0 to 277
inline constexpr int kTextTableRows = 279;

// Language indexes of the built-in columns, in column order.
inline constexpr int kLanguageUsEnglish = 0;
inline constexpr int kLanguageJapanese = 1;
inline constexpr int kLanguageGerman = 2;
inline constexpr int kLanguageFrench = 3;
inline constexpr int kLanguageItalian = 4;
inline constexpr int kLanguageSpanish = 5;
inline constexpr int kLanguageChineseTaiwan = 6;
inline constexpr int kLanguageChinesePrc = 7;
inline constexpr int kLanguageKorean = 8;
inline constexpr int kBuiltInLanguageCount = 9;

// ---- Keys ----

// The key of a row; empty for NO_TEXT, TABLE_END and values outside the table.
[[nodiscard]] std::string_view TextKey(TextId id);

// The row of a key (TextId 0 to 208); none for an empty or unknown key.
[[nodiscard]] std::optional<TextId> TextIdFromKey(std::string_view key);

// ---- Text references ----

// What a window or message shows: a row of the table, or a ready text that is
// shown as it stands. Keeping the two apart in the type means no number can
// ever be taken for the address of a text.
class TextRef {
 public:
  TextRef(TextId id) : m_id(id) {}  // NOLINT: a TextId is a TextRef
  [[nodiscard]] static TextRef Literal(std::u16string text);

  [[nodiscard]] bool IsLiteral() const { return m_isLiteral; }
  [[nodiscard]] TextId id() const { return m_id; }
  [[nodiscard]] const std::u16string& literal() const { return m_literal; }

 private:
  TextId m_id = TextId::NO_TEXT;
  bool m_isLiteral = false;
  std::u16string m_literal;
};

// ---- Extra languages ----

// Languages beyond the built-in columns, supplied by the language file. The
// provider loads itself on first use and never changes afterwards; both calls
// may come from any thread.
class ExtraLanguageColumns {
 public:
  virtual ~ExtraLanguageColumns() = default;
  // How many extra languages there are (N); 0 when none is usable.
  [[nodiscard]] virtual int ColumnCount() const = 0;
  // The text of extra column 0 to N-1 for a row with a key, or none when the
  // provider has no such cell; the English text is shown then.
  [[nodiscard]] virtual std::optional<std::u16string> ColumnText(int column, TextId id) const = 0;
};

// Installs the provider of the extra languages; null removes it. Without one
// there are only the nine built-in languages.
void SetExtraLanguageColumns(std::shared_ptr<const ExtraLanguageColumns> provider);

// The number of languages: 9 + N.
[[nodiscard]] int LanguageCount();

// ---- Texts ----

// The text of a row in a language. NO_TEXT and TABLE_END give the empty text,
// and so does any value outside the table. A cell the extra-language provider
// lacks, and a language that is not valid (negative, or 9 + N and above),
// give the English text.
[[nodiscard]] std::u16string TranslateText(int language, TextId id);
[[nodiscard]] inline std::u16string GetText(TextId id, int language) { return TranslateText(language, id); }

// The text in the current language.
[[nodiscard]] std::u16string GetText(TextId id);
// A literal comes back unchanged; a row as GetText(TextId).
[[nodiscard]] std::u16string GetText(const TextRef& text);

// How many "%s" a text holds. "%%" is skipped as a pair and a "%" at the end
// counts nothing; other conversions are not counted.
[[nodiscard]] int CountFormatSpecifiers(std::u16string_view text);

// Puts argument in place of the single "%s" of the text in the current
// language. The text is never used as a printf format: the argument is
// inserted as it stands, "%%" becomes "%", and any other "%" sequence stays
// as it is. A text with no "%s" is returned unchanged, unless the English
// text has exactly one, in which case the English text is formatted instead;
// a text with two or more "%s" is also replaced by the English text when that
// has exactly one, and otherwise gives the empty text.
[[nodiscard]] std::u16string FormatText(const TextRef& text, std::u16string_view argument);

// Puts the arguments in place of the "%s" of the text in the current language,
// the first for the first "%s" and so on, in one pass: an argument is never
// scanned, so a "%s" it holds stays as it is. "%%" becomes "%". A text whose
// count of "%s" is not the number of arguments gives way to the English text
// when that count matches there; otherwise a text without "%s" is returned
// unchanged and any other gives the empty text.
[[nodiscard]] std::u16string FormatText(const TextRef& text, std::span<const std::u16string> arguments);

// The same pass over a UTF-8 text, with no translation and no check of the
// count: arguments beyond the last "%s" are left out, a "%s" beyond the last
// argument is left empty. Bytes of text and arguments are kept as they are.
[[nodiscard]] std::string SubstituteArguments(std::string_view text, std::span<const std::string> arguments);

// ---- Language codes ----

// The LANGID a code field names: leading blanks and one "0x"/"0X" removed,
// the rest all hexadecimal digits (at least one); the value's low 16 bits.
// None for an invalid code.
[[nodiscard]] std::optional<std::uint16_t> ParseLanguageCode(std::u16string_view field);

// ---- Current language ----

// The current language index. On first use it is GetDefaultLanguage().
[[nodiscard]] int SelectLanguage();
// Makes language current when it is 0 or more and below LanguageCount();
// other values leave the current language. Returns the current language.
int SelectLanguage(int language);

// The C library's locale follows the current language: every SelectLanguage
// with an argument hands LanguageLocaleName of the (new or kept) current
// language to the installed applier. The program installs one that sets it
// on its GUI thread; without one the locale is left alone, so a file-manager
// extension never changes its host's locale.
using LocaleApplier = std::function<void(const std::string& localeName)>;
// Installs the applier (empty: none); returns the one it replaced.
LocaleApplier SetLocaleApplier(LocaleApplier applier);

// The POSIX locale name of a language ("pl_PL.UTF-8", "sr_RS.UTF-8@latin"):
// for a built-in column the locale of its language-table row, for a
// language-file column the locale of the row its code names. Empty when
// there is none (an invalid language, or a code of no row).
[[nodiscard]] std::string LanguageLocaleName(int language);

// Sets the C library's locale (LC_ALL) to localeName when it is installed;
// otherwise the locale stays as it was. True when it was set. Not for use
// while other threads may read the locale.
[[nodiscard]] bool ApplyCLocale(const std::string& localeName);

// What the program and the file-manager extension do at start: the stored
// language setting when there is one that names a language, else
// defaultLanguage (normally GetDefaultLanguage()). Returns the current language.
int SelectStartupLanguage(int defaultLanguage, std::optional<std::uint32_t> stored);

// The LCID of a language: its LBL_LANGUAGECODE text read as hexadecimal (an
// optional "0x"), low 16 bits; 0 when that text does not parse.
[[nodiscard]] std::uint16_t GetLanguageLcid(int language);
[[nodiscard]] std::uint16_t GetCurrentLanguageLcid();

// ---- Language table ----

// A language the program knows: its index, Windows LCID and three-letter code.
struct LanguageTableEntry {
  int index;
  std::uint16_t lcid;
  const char* code;
};

// The index that stands for "no language"; also the size of the table.
inline constexpr int kNoLanguageIndex = 52;

// The 52 rows in table order (which is not index order).
[[nodiscard]] std::span<const LanguageTableEntry> LanguageTable();

// The row with that index; null for indexes outside 0 to 51.
[[nodiscard]] const LanguageTableEntry* GetLanguageEntry(int index);

// The index of the first row whose LCID has the low 16 bits of id; 0 matches
// the table's terminating row, so it and any unknown id give kNoLanguageIndex.
[[nodiscard]] int LanguageIndexFromLangId(std::uint32_t id);

// Which language-table rows stand for a built-in column. An empty alternate
// slot holds kNoLanguageIndex.
struct BuiltInLanguageEntry {
  int column;
  int languageIndex;
  int alternates[2];
};

// The nine rows in search order (Chinese (PRC) before Chinese (Taiwan)).
[[nodiscard]] std::span<const BuiltInLanguageEntry> BuiltInLanguages();

// How a LANGID finds its language-table index: rows with the same primary
// language (low 10 bits) are tried in order; an empty sub-language list
// matches any sub-language.
struct LangIdMatchEntry {
  int index;
  std::uint16_t primary;
  int subCount;
  std::uint8_t subs[4];
};

[[nodiscard]] std::span<const LangIdMatchEntry> LangIdMatch();

// The language-table index of a LANGID by LangIdMatch; kNoLanguageIndex when
// no row has its primary language.
[[nodiscard]] int MatchLangId(std::uint16_t langId);

// ---- Preferred languages ----

// The Windows LANGID the project assigns to a POSIX locale name
// ("de_DE.UTF-8", "sr_RS@latin", "pt"); none for "C", "POSIX" and languages
// the language table does not know.
[[nodiscard]] std::optional<std::uint16_t> LangIdFromLocaleName(std::string_view name);

// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The user's preferred languages as language-table indexes, in order, read as
// gettext does: LANGUAGE (a colon-separated list) unless the locale from
// LC_ALL, LC_MESSAGES or LANG (the first one set) is missing, "C" or "POSIX";
// otherwise that locale alone. Names without a language-table row add nothing.
[[nodiscard]] std::vector<int> PreferredUiLanguagesFromEnvironment(const EnvironmentLookup& getEnv);

// PreferredUiLanguagesFromEnvironment of the process environment, read once.
[[nodiscard]] std::vector<int> GetPreferredUiLanguages();

// The built-in column of the first preferred index that one stands for, by
// BuiltInLanguages; 0 (US English) when none does.
[[nodiscard]] int DefaultLanguageFor(std::span<const int> preferred);

// DefaultLanguageFor(GetPreferredUiLanguages()).
[[nodiscard]] int GetDefaultLanguage();

}  // namespace corvada
