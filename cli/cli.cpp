#include "cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/translations.hpp"
#include "import/chrome_csv.hpp"
#include "import/csv.hpp"
#include "tools/password_health.hpp"
#include "tools/totp.hpp"
#include "vault/backups.hpp"
#include "vault/errors.hpp"
#include "vault/fs_errors.hpp"
#include "vault/master_password.hpp"
#include "vault/paths.hpp"
#include "vault/payload.hpp"
#include "vault/secure.hpp"
#include "vault/vault.hpp"

namespace kalvor::cli {
namespace {

constexpr std::string_view USAGE =
    "Použití: kalvor-cli PŘÍKAZ [VOLBY]\n"
    "\n"
    "Příkazy:\n"
    "  init                 vytvoří nový kalvor; čte hlavní heslo a jeho potvrzení\n"
    "  ls [--json [--reveal]]\n"
    "                       vypíše záznamy v pořadí kalvoru, jeden na řádek: id, název,\n"
    "                       uživatelské jméno, URL a kategorii oddělené tabulátorem\n"
    "  show ID [--json] [--reveal]\n"
    "                       vypíše všechna pole záznamu, každé na svém řádku\n"
    "  add --title T [--username U] [--url U] [--note N] [--category C]\n"
    "                       přidá záznam a vypíše jeho id; heslo záznamu je další\n"
    "                       řádek po hlavním hesle; jiná kategorie než Oblíbené,\n"
    "                       Práce a Osobní se uloží jako Osobní\n"
    "  rm ID                smaže záznam\n"
    "  passwd               změní hlavní heslo; čte původní, nové a nové znovu\n"
    "  import-chrome SOUBOR [--yes]\n"
    "                       sloučí CSV export hesel z Chromu do kalvoru; vypíše počty\n"
    "                       a na terminálu se zeptá, ve skriptu potvrdí --yes\n"
    "  export-csv SOUBOR    zapíše kalvor jako CSV ve tvaru exportu z Chromu\n"
    "                       (práva 0600, existující soubor nahradí)\n"
    "  backups              vypíše zálohy kalvoru od nejnovější: název, datum (UTC),\n"
    "                       velikost v bajtech a počet záznamů (- u zálohy, kterou\n"
    "                       současné hlavní heslo neotevře)\n"
    "  restore NÁZEV        obnoví kalvor ze zálohy; záloha z doby před změnou hlavního\n"
    "                       hesla si řekne o své heslo; současný stav se uloží jako záloha\n"
    "  totp ID              vypíše platný jednorázový kód z otpauth:// URI v poznámce\n"
    "                       záznamu (na chybový výstup, kolik sekund ještě platí)\n"
    "  check [--breached SOUBOR]\n"
    "                       vypíše záznamy se slabým, opakovaným nebo krátkým heslem,\n"
    "                       nejhorší první: id, název, uživatelské jméno, druhy\n"
    "                       (weak, reused, short, breached), síla 0-4, počet záznamů\n"
    "                       se stejným heslem, délka a počet výskytů v seznamu\n"
    "                       uniklých hesel, oddělené tabulátorem; s --breached hledá\n"
    "                       hesla v místní kopii seznamu uniklých hesel (SHA-1, řazený\n"
    "                       podle hashe, řádky HASH:POČET), nic neodesílá\n"
    "\n"
    "Každý příkaz kromě init nejdřív čte hlavní heslo.\n"
    "\n"
    "Volby:\n"
    "  --password-stdin     hesla čte ze standardního vstupu, jedno na řádek;\n"
    "                       bez ní je čte z terminálu bez zobrazení\n"
    "  --json               výpis v JSON, jak záznamy ukládá kalvor (bez hesel)\n"
    "  --reveal             vypíše i hesla\n"
    "  -h, --help           vypíše tuto nápovědu\n"
    "\n"
    "Kalvor je v ~/.zuvozo_dozodiva_rarerud/vault.dat.\n"
    "Návratový kód: 0 hotovo, 1 chyba (nic nebylo změněno), 2 chybné použití,\n"
    "3 záznam příkazu add byl uložen, ale jeho id nešlo vypsat (id je na chybovém výstupu).\n";

// The login screen's rules for a new master password.
constexpr const char* MSG_LOGIN_TOO_SHORT = "Hlavní heslo by mělo mít alespoň 8 znaků.";
constexpr const char* MSG_LOGIN_WHITESPACE = "Hlavní heslo nesmí začínat ani končit mezerou.";
constexpr const char* MSG_LOGIN_NO_CONFIRMATION = "Zadej hlavní heslo ještě jednou pro potvrzení.";
constexpr const char* MSG_LOGIN_MISMATCH = "Zadaná hlavní hesla se neshodují. Kalvor nebyl vytvořen.";

// The change-master-password dialog's checks and its confirmation.
constexpr const char* MSG_ENTER_OLD_PASSWORD = "Zadej původní hlavní heslo.";
constexpr const char* MSG_NEW_TOO_SHORT = "Nové hlavní heslo by mělo mít alespoň 8 znaků.";
constexpr const char* MSG_NEW_WHITESPACE = "Nové hlavní heslo nesmí začínat ani končit mezerou.";
constexpr const char* MSG_NEW_MISMATCH = "Nové hlavní heslo a jeho potvrzení se neshodují.";
constexpr const char* MSG_NEW_SAME_AS_OLD = "Nové hlavní heslo musí být jiné než původní.";
constexpr const char* MSG_PASSWORD_CHANGED = "Hlavní heslo bylo změněno a kalvor byl přešifrován.";

// The editor's checks of a record, and the deletion's confirmation.
constexpr const char* MSG_MISSING_TITLE = "Vyplň název záznamu.";
constexpr const char* MSG_MISSING_ENTRY_PASSWORD = "Vyplň nebo vygeneruj heslo.";
constexpr const char* MSG_ENTRY_DELETED = "Záznam byl smazán.";

// The Chrome import's texts.
constexpr const char* MSG_IMPORT_READ_FAILED = "Soubor se nepodařilo načíst jako CSV export z Chrome.";
constexpr const char* MSG_NOTHING_TO_IMPORT = "V souboru nebyly nalezeny žádné nové záznamy s heslem.";

// Ends the command: the message goes to stderr as it stands, the status is the exit status.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{EXIT_ERROR, std::move(message)}; }
[[noreturn]] void usage_error(std::string message) { throw Failure{EXIT_USAGE, std::move(message)}; }

// A change that has reached the disk: if printing its confirmation fails afterwards, the command
// says so on stderr and ends with `status` instead of claiming a failure.
struct SavedChange {
    int status;
    std::string message;
};
std::optional<SavedChange> g_saved;

void saved(int status, std::string message) { g_saved = SavedChange{status, std::move(message)}; }
void saved(std::string message) { saved(EXIT_OK, std::move(message)); }

// ---- Text ----------------------------------------------------------------------------------------

bool valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Removes leading and trailing Unicode whitespace (the White_Space property).
std::string trim(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// A value of the tab-separated listing: tabs and line breaks inside it would break the line
// structure, so they become spaces there (--json shows the exact text). The copy wipes itself.
WipingString listing_field(std::string_view value) {
    WipingString out(value);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    return out;
}

// Prints a line made of record fields, then wipes it.
void print_and_wipe(std::ostream& out, std::string text) {
    out << text << '\n';
    secure_wipe(text);
}

// "name: value"; a value of several lines continues on indented lines.
void print_field(std::ostream& out, std::string_view name, std::string_view value) {
    out << name << ": ";
    for (char c : value) {
        out << c;
        if (c == '\n') out << "  ";
    }
    out << '\n';
}

// ---- Input ---------------------------------------------------------------------------------------

// A secret read from the input, overwritten when it is no longer needed.
struct Secret {
    std::string value;
    // Room for a line of any usual length, so that reading it leaves no copy in a freed buffer.
    Secret() { value.reserve(1024); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { secure_wipe(value); }
};

termios g_saved_termios;
volatile std::sig_atomic_t g_echo_is_off = 0;

// A signal while echo is off must not leave the user's terminal silent.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (g_echo_is_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
        struct sigaction action {};
        action.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(SIGNALS); ++i) ::sigaction(SIGNALS[i], &action, &previous_[i]);
        g_echo_is_off = 1;
        termios quiet = g_saved_termios;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!active_) restore_signals();
    }
    ~EchoOff() {
        if (!active_) return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        restore_signals();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[std::size(SIGNALS)]{};
    bool active_ = false;

    void restore_signals() {
        g_echo_is_off = 0;
        for (std::size_t i = 0; i < std::size(SIGNALS); ++i) ::sigaction(SIGNALS[i], &previous_[i], nullptr);
    }
};

// Lines of input: from the terminal with a prompt (secrets with echo off), or, for scripts, from
// standard input without prompts. A line loses its "\n" and a "\r" right before it, nothing else.
class Input {
public:
    Input(std::istream& in, std::ostream& err, bool terminal) : in_(in), err_(err), terminal_(terminal) {}

    bool terminal() const { return terminal_; }

    // Reads one secret into `into`; an input that has ended is a failure naming `what`.
    void secret(const char* prompt, const char* what, std::string& into) {
        if (!terminal_) return read_line(what, into);
        err_ << prompt << std::flush;
        {
            EchoOff quiet;
            read_line(what, into);
        }
        err_ << '\n';
    }

    // Reads one answer, visibly.
    void answer(const char* prompt, const char* what, std::string& into) {
        if (terminal_) err_ << prompt << std::flush;
        read_line(what, into);
    }

private:
    std::istream& in_;
    std::ostream& err_;
    bool terminal_;

    void read_line(const char* what, std::string& into) {
        if (!std::getline(in_, into)) {
            if (terminal_) err_ << '\n';
            fail(std::string("Na vstupu chybí ") + what + ".");
        }
        // getline stops at "\n" unless the input ended first.
        if (!in_.eof() && !into.empty() && into.back() == '\r') into.pop_back();
        if (!valid_utf8(into))
            fail(std::string("Na vstupu: ") + what + " není platný text UTF-8. Kalvor zůstal beze změny.");
    }
};

// ---- Arguments -----------------------------------------------------------------------------------

struct Options {
    bool help = false;
    bool password_stdin = false;
    bool json = false;
    bool reveal = false;
    bool yes = false;
    std::optional<std::string> title, username, url, note, category;
    std::optional<std::string> breached;
    std::string command;
    std::vector<std::string> operands;
};

bool* flag_option(Options& o, std::string_view name) {
    if (name == "--password-stdin") return &o.password_stdin;
    if (name == "--json") return &o.json;
    if (name == "--reveal") return &o.reveal;
    if (name == "--yes") return &o.yes;
    if (name == "--help" || name == "-h") return &o.help;
    return nullptr;
}

std::optional<std::string>* value_option(Options& o, std::string_view name) {
    if (name == "--title") return &o.title;
    if (name == "--username") return &o.username;
    if (name == "--url") return &o.url;
    if (name == "--note") return &o.note;
    if (name == "--category") return &o.category;
    if (name == "--breached") return &o.breached;
    return nullptr;
}

// Options may stand anywhere; "--name=value" and "--name value" are the same; "--" ends options.
Options parse_arguments(int argc, char** argv) {
    Options o;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string> attached;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            attached = std::string(arg.substr(eq + 1));
        }
        if (bool* flag = flag_option(o, name)) {
            if (attached) usage_error("Volba " + std::string(name) + " nebere hodnotu.");
            *flag = true;
        } else if (auto* value = value_option(o, name)) {
            if (attached)
                *value = std::move(attached);
            else if (i + 1 < argc)
                *value = argv[++i];
            else
                usage_error("Volbě " + std::string(name) + " chybí hodnota.");
        } else {
            usage_error("Neznámá volba: " + std::string(arg));
        }
    }
    return o;
}

void check_usage(const Options& o) {
    const std::string& c = o.command;
    if (c.empty()) usage_error("Chybí příkaz.");
    std::size_t operands = 0;
    if (c == "show" || c == "rm" || c == "import-chrome" || c == "export-csv" || c == "restore" ||
        c == "totp")
        operands = 1;
    else if (c != "init" && c != "ls" && c != "add" && c != "passwd" && c != "backups" && c != "check")
        usage_error("Neznámý příkaz: " + c);
    if (o.operands.size() > operands) usage_error("Nadbytečný argument: " + o.operands[operands]);
    if (o.operands.size() < operands)
        usage_error("Příkaz " + c +
                    (c == "show" || c == "rm" || c == "totp" ? " potřebuje id záznamu."
                     : c == "restore"                        ? " potřebuje název zálohy."
                                                             : " potřebuje cestu k souboru."));
    if ((o.json || o.reveal) && c != "ls" && c != "show")
        usage_error("Volby --json a --reveal patří jen k příkazům ls a show.");
    if (c == "ls" && o.reveal && !o.json)
        usage_error("Příkaz ls vypisuje hesla jen v JSON: kalvor-cli ls --json --reveal.");
    if (o.yes && c != "import-chrome") usage_error("Volba --yes patří jen k příkazu import-chrome.");
    if ((o.title || o.username || o.url || o.note || o.category) && c != "add")
        usage_error("Volby --title, --username, --url, --note a --category patří jen k příkazu add.");
    if (c == "add" && !o.title) usage_error("Příkaz add potřebuje --title.");
    if (o.breached && c != "check") usage_error("Volba --breached patří jen k příkazu check.");
}

// Every text that can reach a record must be valid UTF-8. File paths are the file system's own
// bytes and never enter a record, so they are taken as they are.
void check_texts(const Options& o) {
    const std::pair<const std::optional<std::string>*, const char*> values[] = {{&o.title, "--title"},
                                                                                {&o.username, "--username"},
                                                                                {&o.url, "--url"},
                                                                                {&o.note, "--note"},
                                                                                {&o.category, "--category"}};
    for (const auto& [value, name] : values)
        if (*value && !valid_utf8(**value))
            fail(std::string("Hodnota volby ") + name + " není platný text UTF-8. Kalvor zůstal beze změny.");
    if ((o.command == "show" || o.command == "rm") && !valid_utf8(o.operands[0]))
        fail("Id záznamu není platný text UTF-8.");
}

// ---- The vault -----------------------------------------------------------------------------------

// Commands other than init never construct a Vault (which creates the data directory) and never
// call unlock (which creates a missing vault) unless the vault file is there.
void require_vault_file() {
    if (!std::filesystem::exists(VAULT_FILE()))
        fail("Kalvor neexistuje: " + VAULT_FILE().string() + ". Nový vytvoříš příkazem kalvor-cli init.");
}

void refuse_existing_vault_file() {
    if (std::filesystem::exists(VAULT_FILE()))
        fail("Kalvor už existuje: " + VAULT_FILE().string() + ". Příkaz init ho nepřepíše.");
}

void read_master_password(Input& input, Secret& master) {
    input.secret("Hlavní heslo: ", "hlavní heslo", master.value);
}

std::unique_ptr<Vault> unlock_existing(const Secret& master) {
    require_vault_file();  // again: reading the password may have taken a while
    auto vault = std::make_unique<Vault>();
    vault->unlock(master.value);
    return vault;
}

std::unique_ptr<Vault> open_vault(Input& input) {
    require_vault_file();
    Secret master;
    read_master_password(input, master);
    return unlock_existing(master);
}

// ---- Commands ------------------------------------------------------------------------------------

int cmd_init(Input& input, std::ostream& out) {
    refuse_existing_vault_file();
    Secret password;
    Secret confirmation;
    input.secret("Hlavní heslo: ", "hlavní heslo", password.value);
    if (code_point_count(password.value) < MIN_MASTER_PASSWORD_LENGTH) fail(MSG_LOGIN_TOO_SHORT);
    if (has_outer_whitespace(password.value)) fail(MSG_LOGIN_WHITESPACE);
    input.secret("Potvrzení hlavního hesla: ", "potvrzení hlavního hesla", confirmation.value);
    if (confirmation.value.empty()) fail(MSG_LOGIN_NO_CONFIRMATION);
    if (confirmation.value != password.value) fail(MSG_LOGIN_MISMATCH);
    refuse_existing_vault_file();  // again: it might have appeared while the user typed
    Vault vault;
    vault.unlock(password.value);
    saved("Kalvor byl vytvořen: " + VAULT_FILE().string() + ", potvrzení ale nešlo vypsat.");
    out << "Kalvor byl vytvořen: " << VAULT_FILE().string() << '\n';
    return EXIT_OK;
}

int cmd_ls(Input& input, std::ostream& out, const Options& o) {
    const auto vault = open_vault(input);
    if (o.json) {
        print_and_wipe(out, entries_json(vault->entries, o.reveal));
        return EXIT_OK;
    }
    for (const auto& e : vault->entries)
        out << listing_field(e.id) << '\t' << listing_field(e.title) << '\t' << listing_field(e.username)
            << '\t' << listing_field(e.url) << '\t' << listing_field(e.category) << '\n';
    return EXIT_OK;
}

int cmd_show(Input& input, std::ostream& out, const Options& o) {
    const auto vault = open_vault(input);
    const PasswordEntry* e = vault->find_by_id(o.operands[0]);
    if (!e) fail(MSG_ENTRY_MISSING);
    if (o.json) {
        print_and_wipe(out, entry_json(*e, 0, o.reveal));
        return EXIT_OK;
    }
    print_field(out, "title", e->title);
    print_field(out, "username", e->username);
    if (o.reveal) print_field(out, "password", e->password);
    print_field(out, "url", e->url);
    print_field(out, "note", e->note);
    print_field(out, "category", e->category);
    print_field(out, "id", e->id);
    return EXIT_OK;
}

// The record is built as the editor builds it: every value trimmed except the password, a
// category other than the three stored ones replaced by "Osobní".
int cmd_add(Input& input, std::ostream& out, const Options& o) {
    require_vault_file();
    PasswordEntry entry;
    entry.title = trim(*o.title);
    entry.username = trim(o.username.value_or(""));
    entry.url = trim(o.url.value_or(""));
    entry.note = trim(o.note.value_or(""));
    const std::string category = trim(o.category.value_or(DEFAULT_CATEGORY));
    entry.category =
        category == CATEGORY_FAVORITE || category == CATEGORY_WORK || category == CATEGORY_PERSONAL
            ? category
            : DEFAULT_CATEGORY;
    if (entry.title.empty()) fail(MSG_MISSING_TITLE);

    Secret master;
    Secret password;
    read_master_password(input, master);
    input.secret("Heslo záznamu: ", "heslo záznamu", password.value);
    if (password.value.empty()) fail(MSG_MISSING_ENTRY_PASSWORD);
    entry.password = password.value;
    const std::string id = entry.id;

    const auto vault = unlock_existing(master);
    vault->add(std::move(entry));
    saved(EXIT_SAVED_UNPRINTED, "Záznam byl uložen do kalvoru, jeho id ale nešlo vypsat na výstup: " + id);
    out << id << '\n';
    return EXIT_OK;
}

int cmd_rm(Input& input, std::ostream& out, const Options& o) {
    const auto vault = open_vault(input);
    vault->delete_entry(o.operands[0]);
    saved(std::string(MSG_ENTRY_DELETED) + " Potvrzení ale nešlo vypsat na výstup.");
    out << MSG_ENTRY_DELETED << '\n';
    return EXIT_OK;
}

// The checks of the change-master-password dialog, each as soon as its line is read.
int cmd_passwd(Input& input, std::ostream& out) {
    require_vault_file();
    Secret old_password;
    Secret new_password;
    Secret confirmation;
    const auto check = [&](std::optional<std::string_view> new_text, std::optional<std::string_view> again) {
        switch (check_master_password_change(old_password.value, new_text, again)) {
            case MasterPasswordChangeCheck::ok:
                return;
            case MasterPasswordChangeCheck::old_missing:
                fail(MSG_ENTER_OLD_PASSWORD);
            case MasterPasswordChangeCheck::new_too_short:
                fail(MSG_NEW_TOO_SHORT);
            case MasterPasswordChangeCheck::new_outer_whitespace:
                fail(MSG_NEW_WHITESPACE);
            case MasterPasswordChangeCheck::confirmation_differs:
                fail(MSG_NEW_MISMATCH);
            case MasterPasswordChangeCheck::same_as_old:
                fail(MSG_NEW_SAME_AS_OLD);
        }
    };
    input.secret("Původní hlavní heslo: ", "původní hlavní heslo", old_password.value);
    check(std::nullopt, std::nullopt);
    input.secret("Nové hlavní heslo: ", "nové hlavní heslo", new_password.value);
    check(new_password.value, std::nullopt);
    input.secret("Nové hlavní heslo znovu: ", "potvrzení nového hlavního hesla", confirmation.value);
    check(new_password.value, confirmation.value);

    const auto vault = unlock_existing(old_password);
    vault->change_master_password(old_password.value, new_password.value);
    saved(std::string(MSG_PASSWORD_CHANGED) + " Potvrzení ale nešlo vypsat na výstup; platí nové heslo.");
    out << MSG_PASSWORD_CHANGED << '\n';
    return EXIT_OK;
}

bool is_yes(std::string_view answer) {
    const std::string a = trim(answer);
    return a == "a" || a == "A" || a == "ano" || a == "Ano" || a == "ANO" || a == "y" || a == "Y" ||
           a == "yes";
}

// The file is read before the master password is asked for, so that a wrong path costs no typing;
// the duplicates are then found against the unlocked records. The merge is one write.
int cmd_import_chrome(Input& input, std::ostream& out, const Options& o) {
    require_vault_file();
    CsvTable table;
    try {
        table = read_csv_rows(o.operands[0]);
    } catch (const CsvError& e) {
        fail(std::string(MSG_IMPORT_READ_FAILED) + "\n\n" + e.what());
    }
    const auto vault = open_vault(input);
    ChromeImport found = chrome_import_from_table(table, vault->entries);
    const std::size_t count = found.entries.size();
    out << "Nové záznamy: " << count << '\n'
        << "Přeskočeno bez hesla nebo URL: " << found.skipped << '\n'
        << "Přeskočeno jako duplicita: " << found.duplicates << '\n';
    if (count == 0) {
        out << MSG_NOTHING_TO_IMPORT << '\n';
        return EXIT_OK;
    }
    if (!o.yes) {
        out << std::flush;
        if (!input.terminal())
            fail("Import nebyl potvrzen, kalvor zůstal beze změny. Ve skriptu přidej volbu --yes.");
        std::string answer;
        input.answer(("Importovat " + std::to_string(count) + " záznamů z Chrome? [a/N] ").c_str(), "odpověď",
                     answer);
        if (!is_yes(answer)) fail("Import byl zrušen, kalvor zůstal beze změny.");
    }
    vault->add_all(std::move(found.entries));
    saved("Importováno " + std::to_string(count) +
          " záznamů z Chrome. Potvrzení ale nešlo vypsat na výstup.");
    out << "Importováno " << count << " záznamů z Chrome." << '\n';
    return EXIT_OK;
}

int cmd_export_csv(Input& input, std::ostream& out, const Options& o) {
    const auto vault = open_vault(input);
    export_chrome_csv(o.operands[0], vault->entries);
    saved("Kalvor byl exportován do " + o.operands[0] + ", potvrzení ale nešlo vypsat na výstup.");
    out << "Exportováno " << vault->entries.size() << " záznamů do " << o.operands[0] << "." << '\n';
    return EXIT_OK;
}

// Every backup with its date and size; the record count of those that open with the master password
// given, "-" for the others.
int cmd_backups(Input& input, std::ostream& out) {
    require_vault_file();
    Secret master;
    read_master_password(input, master);
    const auto vault = unlock_existing(master);
    const auto backups = list_backups();
    const auto counts = vault->backup_record_counts(backups, &master.value);
    for (std::size_t i = 0; i < backups.size(); ++i)
        out << backups[i].name << '\t' << backups[i].time_text << '\t' << backups[i].size << '\t'
            << (counts[i] ? std::to_string(*counts[i]) : std::string("-")) << '\n';
    return EXIT_OK;
}

// The backup must open before anything is written: with the master password, or else with the
// password that was current when it was written, asked for next. Its records are then saved under
// the current master password, and the vault they replace becomes a backup in turn.
int cmd_restore(Input& input, std::ostream& out, const Options& o) {
    const std::string& name = o.operands[0];
    backup_file(name);  // a name that is no backup, or a missing one, fails before any typing
    require_vault_file();
    Secret master;
    read_master_password(input, master);
    const auto vault = unlock_existing(master);
    auto records = vault->open_backup(name, &master.value);
    if (!records) {
        Secret own;
        input.secret("Heslo zálohy: ", "heslo zálohy", own.value);
        records = vault->open_backup(name, &own.value);
        if (!records)
            fail("Zálohu " + name + " se nepodařilo otevřít: neplatné heslo nebo poškozený soubor.");
    }
    const std::size_t count = records->size();
    vault->restore_entries(std::move(*records));
    out << "Kalvor byl obnoven ze zálohy " << name << " (" << count << " záznamů)." << '\n';
    return EXIT_OK;
}

// The code of the moment alone on standard output, for scripts; how long it stays valid on stderr.
int cmd_totp(Input& input, std::ostream& out, std::ostream& err, const Options& o) {
    const auto vault = open_vault(input);
    const PasswordEntry* e = vault->find_by_id(o.operands[0]);
    if (!e) fail(MSG_ENTRY_MISSING);
    const auto uri = find_otpauth_uri(e->note);
    if (!uri) fail("Poznámka záznamu neobsahuje URI otpauth://totp/.");
    const auto parsed = parse_otpauth_uri(*uri);
    if (const auto* error = std::get_if<TotpUriError>(&parsed))
        fail(translate("cs", "totp_invalid") + " " + translate("cs", error->key));
    const auto& parameters = std::get<TotpParameters>(parsed);
    const std::int64_t now = std::time(nullptr);
    out << totp_code(parameters, now) << '\n' << std::flush;
    err << "Platí ještě " << totp_seconds_left(parameters, now) << " s." << '\n';
    return EXIT_OK;
}

// One line per record with a problem, worst first; the counts of each kind go to stderr, so that
// standard output stays the table. The breached list is opened before the master password is asked.
int cmd_check(Input& input, std::ostream& out, std::ostream& err, const Options& o) {
    std::unique_ptr<BreachedPasswordList> breached;
    if (o.breached) {
        require_vault_file();
        breached = std::make_unique<BreachedPasswordList>(*o.breached);
    }
    const auto vault = open_vault(input);
    const PasswordHealthReport report = check_password_health(vault->entries, breached.get());
    for (const PasswordProblem& p : report.problems) {
        const PasswordEntry& e = vault->entries[p.position];
        std::string kinds;
        for (const auto& [present, name] :
             {std::pair{p.breached(), "breached"}, std::pair{p.weak(), "weak"},
              std::pair{p.reused(), "reused"}, std::pair{p.short_password(), "short"}})
            if (present) {
                if (!kinds.empty()) kinds += ',';
                kinds += name;
            }
        out << listing_field(e.id) << '\t' << listing_field(e.title) << '\t' << listing_field(e.username)
            << '\t' << kinds << '\t' << p.score << '\t' << p.shared_by << '\t' << p.length << '\t'
            << (p.breach_count ? std::to_string(*p.breach_count) : std::string()) << '\n';
    }
    out.flush();
    err << "Slabá: " << report.weak << ", opakovaná: " << report.reused
        << ", krátká: " << report.short_passwords;
    if (breached) err << ", uniklá: " << report.breached;
    err << '\n';
    return EXIT_OK;
}

int run_command(const Options& o, Input& input, std::ostream& out, std::ostream& err) {
    const std::string& c = o.command;
    if (c == "init") return cmd_init(input, out);
    if (c == "ls") return cmd_ls(input, out, o);
    if (c == "show") return cmd_show(input, out, o);
    if (c == "add") return cmd_add(input, out, o);
    if (c == "rm") return cmd_rm(input, out, o);
    if (c == "passwd") return cmd_passwd(input, out);
    if (c == "import-chrome") return cmd_import_chrome(input, out, o);
    if (c == "backups") return cmd_backups(input, out);
    if (c == "restore") return cmd_restore(input, out, o);
    if (c == "totp") return cmd_totp(input, out, err, o);
    if (c == "check") return cmd_check(input, out, err, o);
    return cmd_export_csv(input, out, o);
}

}  // namespace

int run_cli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    g_saved.reset();
    try {
        const Options o = parse_arguments(argc, argv);
        if (o.help) {
            out << USAGE << std::flush;
            return EXIT_OK;
        }
        check_usage(o);
        check_texts(o);
        // Before anything in the data directory is read or written.
        check_app_dir();
        const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO) == 1;
        if (!o.password_stdin && !terminal)
            usage_error("Standardní vstup není terminál. Hesla ze vstupu čte volba --password-stdin.");
        Input input(in, err, terminal);
        const int status = run_command(o, input, out, err);
        out.flush();
        if (!out) {
            if (g_saved) {
                err << g_saved->message << '\n';
                return g_saved->status;
            }
            err << "Výstup nelze zapsat." << '\n';
            return EXIT_ERROR;
        }
        return status;
    } catch (const Failure& f) {
        out.flush();
        err << f.message << '\n';
        if (f.status == EXIT_USAGE) err << '\n' << USAGE;
        return f.status;
    } catch (const std::exception& e) {
        // The vault's value and state errors carry the user's Czech message; file-system errors
        // carry the system's text.
        out.flush();
        err << describe_failure(e) << '\n';
        return EXIT_ERROR;
    }
}

}  // namespace kalvor::cli
