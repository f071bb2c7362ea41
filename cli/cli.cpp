// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/translations.hpp"
#include "cli_merge.hpp"
#include "import/chrome_csv.hpp"
#include "import/csv.hpp"
#include "import/keepass_xml.hpp"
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
    "  add --title T [--username U] [--url U] [--category C] [--totp-stdin]\n"
    "      [--note-stdin]   přidá záznam a vypíše jeho id; heslo záznamu je další\n"
    "                       řádek po hlavním hesle; jiná kategorie než Oblíbené,\n"
    "                       Práce a Osobní se uloží jako Osobní\n"
    "  edit ID [--title T] [--username U] [--url U] [--category C] [--new-password]\n"
    "      [--totp-stdin] [--note-stdin]\n"
    "                       změní zadaná pole záznamu; --new-password přečte nové\n"
    "                       heslo záznamu jako řádek po hlavním hesle\n"
    "  rm ID                smaže záznam\n"
    "  passwd               změní hlavní heslo; čte původní, nové a nové znovu\n"
    "  import-chrome SOUBOR [--yes]\n"
    "                       sloučí CSV export hesel z Chromu do kalvoru; vypíše počty\n"
    "                       a na terminálu se zeptá, ve skriptu potvrdí --yes\n"
    "  export-csv SOUBOR    zapíše kalvor jako CSV ve tvaru exportu z Chromu\n"
    "                       (práva 0600, existující soubor nahradí)\n"
    "  export-keepass SOUBOR\n"
    "                       zapíše kalvor jako nešifrovaný soubor KeePass 2 XML pro import\n"
    "                       do KeePassXC a KeePass: kategorie jako skupiny, jednorázové\n"
    "                       kódy v poli otp (práva 0600, existující soubor nahradí)\n"
    "  backups              vypíše zálohy kalvoru od nejnovější: název, datum (UTC),\n"
    "                       velikost v bajtech a počet záznamů (- u zálohy, kterou\n"
    "                       současné hlavní heslo neotevře)\n"
    "  restore NÁZEV        obnoví kalvor ze zálohy; záloha z doby před změnou hlavního\n"
    "                       hesla si řekne o své heslo; současný stav se uloží jako záloha\n"
    "  totp ID              vypíše platný jednorázový kód z otpauth:// URI v poznámce\n"
    "                       záznamu (na chybový výstup, kolik sekund ještě platí)\n"
    "  merge [SOUBOR...]    sloučí do kalvoru jeho kopie, které vedle něj nechal\n"
    "                       synchronizační program (Syncthing, Nextcloud, Dropbox,\n"
    "                       Seafile), nebo zadané soubory kalvoru odkudkoli; kopii\n"
    "                       s jiným hlavním heslem se zeptá na její heslo; sloučené\n"
    "                       kopie ze složky kalvoru přesune mezi zálohy, zadané soubory\n"
    "                       odjinud nechá na místě; vypíše počty a vrátí 1, když\n"
    "                       některý soubor zůstal nesloučený\n"
    "  check [--breached SOUBOR]\n"
    "                       vypíše záznamy se slabým, opakovaným nebo krátkým heslem,\n"
    "                       nejhorší první: id, název, uživatelské jméno, druhy\n"
    "                       (weak, reused, short, breached), síla 0-4, počet záznamů\n"
    "                       se stejným heslem, délka a počet výskytů v seznamu\n"
    "                       uniklých hesel, oddělené tabulátorem; s --breached hledá\n"
    "                       hesla v místní kopii seznamu uniklých hesel (SHA-1, řazený\n"
    "                       podle hashe, řádky HASH:POČET), nic neodesílá; poslední\n"
    "                       sloupec říká, proč jde heslo snadno uhodnout (běžné slovo a rok)\n"
    "\n"
    "Každý příkaz kromě init nejdřív čte hlavní heslo. Příkazy, které kalvor mění,\n"
    "před změnou sloučí kopie od synchronizačního programu a oznámí to na chybový výstup.\n"
    "\n"
    "Volby:\n"
    "  --password-stdin     hesla čte ze standardního vstupu, jedno na řádek;\n"
    "                       bez ní je čte z terminálu bez zobrazení\n"
    "  --totp-stdin         URI otpauth:// (tajný klíč jednorázových kódů) čte jako\n"
    "                       další řádek vstupu a uloží ho do poznámky\n"
    "  --note-stdin         poznámku čte ze vstupu: všechny zbývající řádky až do\n"
    "                       konce vstupu (na terminálu Ctrl+D)\n"
    "\n"
    "Pořadí řádků na vstupu: hlavní heslo, heslo záznamu (add, edit --new-password),\n"
    "URI otpauth:// (--totp-stdin), nakonec poznámka (--note-stdin). Tajemství nikdy\n"
    "nepatří do argumentů: ty vidí každý uživatel počítače.\n"
    "  --json               výpis v JSON, jak záznamy ukládá kalvor (bez hesel)\n"
    "  --reveal             vypíše i hesla\n"
    "  --dir SLOŽKA         kalvor ve složce SLOŽKA (vault.dat, vault.lock, backups/)\n"
    "                       místo složky, kterou určuje nastavení okna\n"
    "  -h, --help           vypíše tuto nápovědu\n"
    "  --version            vypíše verzi\n"
    "\n"
    "Kalvor je v ~/.zuvozo_dozodiva_rarerud/vault.dat, nebo ve složce vybrané v nastavení\n"
    "okna (~/.zuvozo_dozodiva_rarerud/location.json).\n"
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
constexpr const char* MSG_SECRET_IN_ARGUMENT =
    "Tajný klíč nepatří na příkazový řádek: argumenty programu vidí každý uživatel tohoto počítače. "
    "URI otpauth:// předej na standardním vstupu volbou --totp-stdin, poznámku volbou --note-stdin.";

// The editor's checks of a record, and the deletion's confirmation.
constexpr const char* MSG_MISSING_TITLE = "Vyplň název záznamu.";
constexpr const char* MSG_MISSING_ENTRY_PASSWORD = "Vyplň nebo vygeneruj heslo.";
constexpr const char* MSG_ENTRY_DELETED = "Záznam byl smazán.";
constexpr const char* MSG_ENTRY_EDITED = "Záznam byl upraven.";

// The Chrome import's texts.
constexpr const char* MSG_IMPORT_READ_FAILED = "Soubor se nepodařilo načíst jako CSV export z Chrome.";
constexpr const char* MSG_NOTHING_TO_IMPORT = "V souboru nebyly nalezeny žádné nové záznamy s heslem.";

// The exports' warning: what the window asks about before it writes one.
constexpr const char* MSG_EXPORT_UNENCRYPTED =
    "Pozor: soubor obsahuje všechna hesla jako prostý text, bez šifrování. Kdo ho otevře, všechna je uvidí.";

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
    std::ostream& messages() const { return err_; }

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

    // Reads the rest of the input, up to its end, visibly: a text of several lines. Fails naming
    // `what` when it is not UTF-8.
    void rest(const char* prompt, const char* what, std::string& into) {
        if (terminal_) err_ << prompt << std::flush;
        into.assign(std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>());
        if (!valid_utf8(into))
            fail(std::string("Na vstupu: ") + what + " není platný text UTF-8. Kalvor zůstal beze změny.");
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
    bool version = false;
    bool password_stdin = false;
    bool json = false;
    bool reveal = false;
    bool yes = false;
    bool note_stdin = false, totp_stdin = false, new_password = false;
    std::optional<std::string> title, username, url, note, category;
    std::optional<std::string> breached;
    std::optional<std::string> dir;
    std::string command;
    std::vector<std::string> operands;
};

bool* flag_option(Options& o, std::string_view name) {
    if (name == "--password-stdin") return &o.password_stdin;
    if (name == "--json") return &o.json;
    if (name == "--reveal") return &o.reveal;
    if (name == "--yes") return &o.yes;
    if (name == "--note-stdin") return &o.note_stdin;
    if (name == "--totp-stdin") return &o.totp_stdin;
    if (name == "--new-password") return &o.new_password;
    if (name == "--help" || name == "-h") return &o.help;
    if (name == "--version") return &o.version;
    return nullptr;
}

std::optional<std::string>* value_option(Options& o, std::string_view name) {
    if (name == "--title") return &o.title;
    if (name == "--username") return &o.username;
    if (name == "--url") return &o.url;
    if (name == "--note") return &o.note;
    if (name == "--category") return &o.category;
    if (name == "--breached") return &o.breached;
    if (name == "--dir") return &o.dir;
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
        c == "totp" || c == "edit" || c == "export-keepass")
        operands = 1;
    else if (c != "init" && c != "ls" && c != "add" && c != "passwd" && c != "backups" && c != "check" &&
             c != "merge")
        usage_error("Neznámý příkaz: " + c);
    if (c != "merge" && o.operands.size() > operands)
        usage_error("Nadbytečný argument: " + o.operands[operands]);
    if (o.operands.size() < operands)
        usage_error("Příkaz " + c +
                    (c == "show" || c == "rm" || c == "totp" || c == "edit" ? " potřebuje id záznamu."
                     : c == "restore"                        ? " potřebuje název zálohy."
                                                             : " potřebuje cestu k souboru."));
    if ((o.json || o.reveal) && c != "ls" && c != "show")
        usage_error("Volby --json a --reveal patří jen k příkazům ls a show.");
    if (c == "ls" && o.reveal && !o.json)
        usage_error("Příkaz ls vypisuje hesla jen v JSON: kalvor-cli ls --json --reveal.");
    if (o.yes && c != "import-chrome") usage_error("Volba --yes patří jen k příkazu import-chrome.");
    const bool record_fields = o.title || o.username || o.url || o.note || o.category || o.note_stdin ||
                               o.totp_stdin;
    if (record_fields && c != "add" && c != "edit")
        usage_error(
            "Volby --title, --username, --url, --note, --category, --note-stdin a --totp-stdin patří jen "
            "k příkazům add a edit.");
    if (o.new_password && c != "edit") usage_error("Volba --new-password patří jen k příkazu edit.");
    if (o.note && o.note_stdin) usage_error("Poznámku zadej jen jednou: --note, nebo --note-stdin.");
    if (c == "add" && !o.title) usage_error("Příkaz add potřebuje --title.");
    if (c == "edit" && !record_fields && !o.new_password)
        usage_error("Příkaz edit potřebuje aspoň jednu změnu: --title, --username, --url, --category, "
                    "--new-password, --totp-stdin nebo --note-stdin.");
    if (o.breached && c != "check") usage_error("Volba --breached patří jen k příkazu check.");
}

// An otpauth:// URI or a "secret=" parameter, in any letter case.
bool looks_like_secret(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("otpauth:") != std::string::npos || lower.find("secret=") != std::string::npos;
}

// A secret on the command line can be read by every local user while the program runs; it is
// refused before anything else, naming the way through standard input instead. File paths are
// the user's own names and stay as they are.
void refuse_secret_arguments(const Options& o) {
    for (const auto* value : {&o.title, &o.username, &o.url, &o.note, &o.category})
        if (*value && looks_like_secret(**value)) usage_error(MSG_SECRET_IN_ARGUMENT);
    if (o.command == "import-chrome" || o.command == "export-csv" || o.command == "check") return;
    for (const std::string& operand : o.operands)
        if (looks_like_secret(operand)) usage_error(MSG_SECRET_IN_ARGUMENT);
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

    if ((o.command == "show" || o.command == "rm" || o.command == "edit") && !valid_utf8(o.operands[0]))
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
    auto vault = unlock_existing(master);
    note_conflict_copies(input.messages());
    return vault;
}

// For a command that changes the vault: the conflict copies beside it are merged first.
std::unique_ptr<Vault> unlock_for_change(Input& input, const Secret& master) {
    auto vault = unlock_existing(master);
    merge_before_write(*vault, input.messages());
    return vault;
}

std::unique_ptr<Vault> open_vault_for_change(Input& input) {
    require_vault_file();
    Secret master;
    read_master_password(input, master);
    return unlock_for_change(input, master);
}

// ---- Commands ------------------------------------------------------------------------------------

int cmd_init(Input& input, std::ostream& out) {
    refuse_existing_vault_file();
    Secret password;
    Secret confirmation;
    input.secret("Hlavní heslo: ", "hlavní heslo", password.value);
    if (code_point_count(password.value) < MIN_MASTER_PASSWORD_LENGTH) fail(MSG_LOGIN_TOO_SHORT);
    if (has_outer_whitespace(password.value)) fail(MSG_LOGIN_WHITESPACE);
    if (has_control_character(password.value)) fail(translate("cs", "master_password_control"));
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

// A category other than the three stored ones is stored as "Osobní", as the editor does.
std::string stored_category(std::string_view given) {
    const std::string category = trim(given);
    return category == CATEGORY_FAVORITE || category == CATEGORY_WORK || category == CATEGORY_PERSONAL
               ? category
               : std::string(DEFAULT_CATEGORY);
}

// The secret-bearing fields of add and edit, read from the input after the master password in a
// fixed order: the record's password, the otpauth:// URI, then the note up to the end of input.
struct SecretFields {
    Secret password, totp_uri, note;
    bool has_password = false;
};

void read_secret_fields(Input& input, const Options& o, bool wants_password, SecretFields& fields) {
    if (wants_password) {
        input.secret("Heslo záznamu: ", "heslo záznamu", fields.password.value);
        if (fields.password.value.empty()) fail(MSG_MISSING_ENTRY_PASSWORD);
        fields.has_password = true;
    }
    if (o.totp_stdin) {
        input.secret("URI otpauth://: ", "URI otpauth://", fields.totp_uri.value);
        fields.totp_uri.value = trim(fields.totp_uri.value);
        const auto parsed = parse_otpauth_uri(fields.totp_uri.value);
        if (const auto* error = std::get_if<TotpUriError>(&parsed))
            fail(translate("cs", "totp_invalid") + " " + translate("cs", error->key));
    }
    if (o.note_stdin) {
        input.rest("Poznámka (ukonči ji Ctrl+D na novém řádku): ", "poznámka", fields.note.value);
        fields.note.value = trim(fields.note.value);
    }
}

// The note with the URI in place of the otpauth:// URI it holds, or after it on a line of its own.
std::string note_with_uri(const std::string& note, const std::string& uri) {
    if (const auto old = find_otpauth_uri(note)) {
        const std::size_t at = static_cast<std::size_t>(old->data() - note.data());
        return note.substr(0, at) + uri + note.substr(at + old->size());
    }
    return note.empty() ? uri : note + "\n" + uri;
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
    entry.category = stored_category(o.category.value_or(DEFAULT_CATEGORY));
    if (entry.title.empty()) fail(MSG_MISSING_TITLE);

    Secret master;
    SecretFields fields;
    read_master_password(input, master);
    read_secret_fields(input, o, true, fields);
    entry.password = fields.password.value;
    if (o.note_stdin) entry.note = fields.note.value;
    if (o.totp_stdin) entry.note = note_with_uri(entry.note, fields.totp_uri.value);
    const std::string id = entry.id;

    const auto vault = unlock_for_change(input, master);
    vault->add(std::move(entry));
    saved(EXIT_SAVED_UNPRINTED, "Záznam byl uložen do kalvoru, jeho id ale nešlo vypsat na výstup: " + id);
    out << id << '\n';
    return EXIT_OK;
}

// Changes only the fields given, by the rules of add; the record keeps its id and its place.
int cmd_edit(Input& input, std::ostream& out, const Options& o) {
    require_vault_file();
    if (o.title && trim(*o.title).empty()) fail(MSG_MISSING_TITLE);
    Secret master;
    SecretFields fields;
    read_master_password(input, master);
    read_secret_fields(input, o, o.new_password, fields);
    const auto vault = unlock_existing(master);
    const PasswordEntry* found = vault->find_by_id(o.operands[0]);
    if (!found) fail(MSG_ENTRY_MISSING);
    PasswordEntry entry = *found;
    if (o.title) entry.title = trim(*o.title);
    if (o.username) entry.username = trim(*o.username);
    if (o.url) entry.url = trim(*o.url);
    if (o.category) entry.category = stored_category(*o.category);
    if (o.note) entry.note = trim(*o.note);
    if (o.note_stdin) entry.note = fields.note.value;
    if (o.totp_stdin) entry.note = note_with_uri(entry.note, fields.totp_uri.value);
    if (fields.has_password) entry.password = fields.password.value;
    vault->update(o.operands[0], std::move(entry));
    saved(std::string(MSG_ENTRY_EDITED) + " Potvrzení ale nešlo vypsat na výstup.");
    out << MSG_ENTRY_EDITED << '\n';
    return EXIT_OK;
}

int cmd_rm(Input& input, std::ostream& out, const Options& o) {
    const auto vault = open_vault_for_change(input);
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
            case MasterPasswordChangeCheck::new_control_character:
                fail(translate("cs", "new_master_password_control"));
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

    const auto vault = unlock_for_change(input, old_password);
    vault->change_master_password(old_password.value, new_password.value);
    saved(std::string(MSG_PASSWORD_CHANGED) + " Potvrzení ale nešlo vypsat na výstup; platí nové heslo.");
    out << MSG_PASSWORD_CHANGED << '\n' << translate("cs", "backups_rekeyed") << '\n';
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
    const auto vault = open_vault_for_change(input);
    ChromeImport found = chrome_import_from_table(table, vault->entries);
    const std::size_t count = found.entries.size();
    out << "Nové záznamy: " << count;
    if (found.with_totp > 0)
        out << " (" << fill_placeholders(translate("cs", "import_totp_count"), {{"count", found.with_totp}})
            << ")";
    out << '\n'
        << "Přeskočeno bez hesla nebo URL: " << found.skipped << '\n'
        << "Přeskočeno jako duplicita: " << found.duplicates << '\n';
    for (const auto& [number, key] : {std::pair{found.skipped_notes, "import_skipped_notes"},
                                      std::pair{found.skipped_cards, "import_skipped_cards"},
                                      std::pair{found.steam, "import_steam_count"}})
        if (number > 0) out << fill_placeholders(translate("cs", key), {{"count", number}}) << '\n';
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

int cmd_export_csv(Input& input, std::ostream& out, std::ostream& err, const Options& o) {
    const auto vault = open_vault(input);
    export_chrome_csv(o.operands[0], vault->entries);
    err << MSG_EXPORT_UNENCRYPTED << '\n';
    saved("Kalvor byl exportován do " + o.operands[0] + ", potvrzení ale nešlo vypsat na výstup.");
    out << "Exportováno " << vault->entries.size() << " záznamů do " << o.operands[0] << "." << '\n';
    return EXIT_OK;
}

// Unencrypted, as the CSV export: the user is told so where the messages go.
int cmd_export_keepass(Input& input, std::ostream& out, std::ostream& err, const Options& o) {
    const auto vault = open_vault(input);
    export_keepass_xml(o.operands[0], vault->entries);
    err << MSG_EXPORT_UNENCRYPTED << '\n';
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
    const auto vault = unlock_for_change(input, master);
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
    const std::string done = "Kalvor byl obnoven ze zálohy " + name + " (" + std::to_string(count) + " záznamů).";
    saved(done + " Potvrzení ale nešlo vypsat na výstup.");
    out << done << '\n';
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
        fail(translate("cs", "totp_invalid") + " " +
             fill_placeholders(translate("cs", error->key),
                               {{"length", error->length}, {"bits", error->bits}}));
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
            << (p.breach_count ? std::to_string(*p.breach_count) : std::string()) << '\t'
            << (p.guesses.guessable() ? guess_reason_text("cs", p.guesses.patterns) : std::string()) << '\n';
    }
    out.flush();
    err << "Slabá: " << report.weak << ", opakovaná: " << report.reused
        << ", krátká: " << report.short_passwords;
    if (breached) err << ", uniklá: " << report.breached;
    err << '\n';
    return EXIT_OK;
}

// The files given are looked at before the master password is asked for. A copy under another
// master password asks for its own; an input that has ended gives none, and the copy is left.
int cmd_merge(Input& input, std::ostream& out, std::ostream& err, const Options& o) {
    for (const auto& file : o.operands)
        if (const std::string problem = unreadable_merge_file(file); !problem.empty()) fail(problem);
    require_vault_file();
    Secret master;
    read_master_password(input, master);
    const auto vault = unlock_existing(master);
    const VaultFilePassword ask = [&input](const std::filesystem::path& file) -> std::optional<std::string> {
        Secret own;
        try {
            input.secret(("Heslo souboru " + file.filename().string() + ": ").c_str(), "heslo souboru",
                         own.value);
        } catch (const Failure&) {
            return std::nullopt;
        }
        if (own.value.empty()) return std::nullopt;
        return own.value;
    };
    return merge_files(*vault, o.operands, ask, out, err);
}

int run_command(const Options& o, Input& input, std::ostream& out, std::ostream& err) {
    const std::string& c = o.command;
    if (c == "init") return cmd_init(input, out);
    if (c == "ls") return cmd_ls(input, out, o);
    if (c == "show") return cmd_show(input, out, o);
    if (c == "add") return cmd_add(input, out, o);
    if (c == "edit") return cmd_edit(input, out, o);
    if (c == "rm") return cmd_rm(input, out, o);
    if (c == "passwd") return cmd_passwd(input, out);
    if (c == "import-chrome") return cmd_import_chrome(input, out, o);
    if (c == "backups") return cmd_backups(input, out);
    if (c == "restore") return cmd_restore(input, out, o);
    if (c == "totp") return cmd_totp(input, out, err, o);
    if (c == "check") return cmd_check(input, out, err, o);
    if (c == "export-keepass") return cmd_export_keepass(input, out, err, o);
    if (c == "merge") return cmd_merge(input, out, err, o);
    return cmd_export_csv(input, out, err, o);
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
        if (o.version) {
            out << "kalvor-cli " KALVOR_VERSION "\n" << std::flush;
            return out ? EXIT_OK : EXIT_ERROR;
        }
        refuse_secret_arguments(o);
        check_usage(o);
        check_texts(o);
        if (o.dir && o.dir->empty()) usage_error("Volbě --dir chybí hodnota.");
        // For this run only; the window's choice of folder stays as it is.
        set_vault_dir_override(o.dir);
        const struct DirOverrideReset {
            ~DirOverrideReset() { set_vault_dir_override(std::nullopt); }
        } dir_override_reset;
        // Before anything in the data directory is read or written.
        check_vault_location();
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
