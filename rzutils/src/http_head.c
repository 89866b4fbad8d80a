/*
 * The HTTP head object: a request or response head built by hand or
 * parsed (http_head_parse.c), serialised by toText.
 *
 * Each option entry holds two texts, "value\0raw\0": the value as callers
 * read it (percent-decoded for a parsed head) and the value as received,
 * which Base64 and Digest values need ("+" would otherwise read as a
 * space). One entry holds both, so they can never fall out of step; empty
 * values are kept too.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "rz/http.h"
#include "rz/log.h"
#include "rzu_check.h"
#include "rzu_http.h"
#include "rzu_http_head.h"

/* Holds the state of a head in a private block and gives callers the public part embedded in it.
   setRequest and setResponse drop the previous message, fill the private fields and mirror them
   into the public ones through refresh; options other than Server survive the switch. Query pairs
   and options live in string lists, which toText walks to write the head, refusing texts whose
   bytes would break its lines. The two limits size the stack buffers for single values and for a
   whole query. */
enum { VALUE_MAX = 1024, QUERY_MAX = 2048 };

/* isRequest tells which half is in use: method, path and query for a request, statusCode and
   reasonPhrase for a response. query is null in a response, so code has to test isRequest or the
   pointer before touching it. */
typedef struct HeadPrivate {
    int isRequest;
    char protocol[64];
    unsigned major;
    unsigned minor;
    char* method;
    char* absPath;
    char* queryString; /* decoded whole, for display */
    char* rawQuery;    /* as given, null when the target had no "?" */
    RZ_StrList* query; /* requests only, made anew by setRequest */
    int statusCode;
    char* reasonPhrase;
    RZ_StrList* options; /* "value\0raw\0" per entry */
} HeadPrivate;

/* One allocation holds all three parts; the allocator is kept because freeing needs it. */
typedef struct HeadBlock {
    RZ_Alloc* allocator;
    HeadPrivate Privated;
    HTTPHeadField Public;
} HeadBlock;

/* Only valid for heads made by RZ_HTTPUtils_CreateHeadField: it computes the block's address from
   that of the embedded member. */
static HeadBlock* head_block(HTTPHeadField* Public) {
    return RZU_CONTAINER_OF(Public, HeadBlock, Public);
}

/* Clearing the pointer makes a second call harmless, which lets clear_message run on a half-filled
   head. */
static void release_text(RZ_Alloc* a, char** text) {
    if (*text != NULL) {
        a->freep(a, *text);
        *text = NULL;
    }
}

/* The public fields point at the private texts, they are not copies. This has to run after every
   change of those texts, or callers would read released memory. The fields of the kind not in use
   read as null or 0. */
static void refresh(HTTPHeadField* Public) {
    HeadPrivate* p = &head_block(Public)->Privated;
    Public->isRequest = p->isRequest;
    Public->protocol = p->protocol;
    Public->versionMajor = p->major;
    Public->versionMinor = p->minor;
    Public->method = p->isRequest ? p->method : NULL;
    Public->absPath = p->isRequest ? p->absPath : NULL;
    Public->queryString = p->isRequest ? p->queryString : NULL;
    Public->statusCode = p->isRequest ? 0 : p->statusCode;
    Public->reasonPhrase = p->isRequest ? NULL : p->reasonPhrase;
}

/* Protocol, version and options stay. The public fields are stale afterwards, so a caller that
   keeps the head has to call refresh before it returns. */
static void clear_message(HeadBlock* block) {
    RZ_Alloc* a = block->allocator;
    HeadPrivate* p = &block->Privated;
    release_text(a, &p->method);
    release_text(a, &p->absPath);
    release_text(a, &p->queryString);
    release_text(a, &p->rawQuery);
    release_text(a, &p->reasonPhrase);
    if (p->query != NULL) {
        RZ_StrList_Free(&p->query);
    }
    p->statusCode = 0;
    p->isRequest = 0; /* a request again only once all of it is in place */
}

/* One remove call does not clear a name that occurs several times, so it is repeated until it
   reports that nothing was found. */
static void remove_all_options(HeadPrivate* p, const char* name) {
    while (p->options->remove(p->options, name) == 0) {
    }
}

/* The single place where options enter the list, which keeps the two-text layout intact. With
   value "a b" and raw "a+b" the entry is the 8 bytes "a b\0a+b\0". Neither text may be null. */
int rzu_http_head_add_option(HTTPHeadField* head, int overwrite, const char* name,
                             const char* value, const char* raw) {
    HeadPrivate* p = &head_block(head)->Privated;
    size_t valueLength = strlen(value) + 1;
    size_t rawLength = strlen(raw) + 1;
    /* Room for two texts of 1024 characters with their terminators, 1025 + 1025 = 2050. Longer
       pairs are refused, not cut. */
    char both[2 * 1024 + 2];
    if (valueLength + rawLength > sizeof both) {
        return -1;
    }
    memcpy(both, value, valueLength);
    memcpy(both + valueLength, raw, rawLength);
    /* The explicit length is needed because the entry goes on behind its first zero byte. */
    return p->options->insert(p->options, overwrite, name, both,
                              (unsigned)(valueLength + rawLength));
}

/* Spaces around the name are dropped, it is cut to 63 characters and put in upper case, so " http
   " is stored as "HTTP". Null selects "HTTP". */
static int HTTP_HeadField_setProtocol(HTTPHeadField* Public, const char* protocol, unsigned major,
                                      unsigned minor) {
    HeadPrivate* p = &head_block(Public)->Privated;
    if (protocol == NULL) {
        protocol = "HTTP";
    }
    while (*protocol == ' ') {
        ++protocol;
    }
    size_t n = strlen(protocol);
    while (n > 0 && protocol[n - 1] == ' ') {
        --n;
    }
    if (n > sizeof p->protocol - 1) {
        n = sizeof p->protocol - 1;
    }
    memcpy(p->protocol, protocol, n);
    p->protocol[n] = '\0';
    rzu_http_upper(p->protocol);
    p->major = major;
    p->minor = minor;
    refresh(Public);
    return 0;
}

/* The old message is released before the arguments are copied, so method, uri and query must not
   point at this head's own texts. On failure the head is left as an empty response with its public
   fields brought up to date. */
static int HTTP_HeadField_setRequest(HTTPHeadField* Public, const char* method, const char* uri,
                                     const char* query) {
    RZ_EXPECT(RZ_NULL != method, -1);
    RZ_EXPECT(strlen(method) > 0, -1);
    RZ_EXPECT(RZ_NULL != uri, -1);
    RZ_EXPECT(strlen(uri) > 0, -1);
    HeadBlock* block = head_block(Public);
    HeadPrivate* p = &block->Privated;
    RZ_Alloc* a = block->allocator;
    clear_message(block);
    /* Kept undecoded for RZ_HTTPUtils_GetRawQuery; a null query leaves rawQuery null, whereas an
       empty one is stored as an empty text. */
    if (query != NULL && (p->rawQuery = a->strdup(a, query)) == NULL) {
        refresh(Public);
        return -1;
    }
    if (query == NULL) {
        query = "";
    }
    char decoded[QUERY_MAX];
    int length = (int)sizeof decoded;
    /* The decoded form only serves queryString. If decoding fails, the text is shown as given, cut
       to 2047 characters; the pairs are split from query itself and are not affected. */
    if (RZ_HTTPUtils_DecodeURI(query, decoded, &length) != 0) {
        snprintf(decoded, sizeof decoded, "%s", query); /* kept raw */
    }
    p->method = a->strdup(a, method);
    p->absPath = a->strdup(a, uri);
    p->queryString = a->strdup(a, decoded);
    p->query = RZ_StrList_Create(a);
    /* The four results are tested together, as clear_message copes with any of them being null. */
    if (p->method == NULL || p->absPath == NULL || p->queryString == NULL || p->query == NULL) {
        /* Left an empty non-request: nothing points at what was freed. */
        clear_message(block);
        refresh(Public);
        return -1;
    }
    rzu_http_upper(p->method);
    /* Split first, then decode each key and value: decoding the whole text
     * first would let an encoded "&" or "=" inside a value start a pair of
     * its own ("user=bob%26role%3Dadmin" would grant "role"). */
    rzu_http_split_query(p->query, query, QUERY_MAX, 1);
    /* A new head starts as a response and carries a Server option, which does not belong in a
       request. */
    remove_all_options(p, "Server");
    /* Set only now, because the query methods take isRequest as the promise that p->query exists. */
    p->isRequest = 1;
    refresh(Public);
    return 0;
}

/* A missing or empty reason is replaced by the standard phrase for the code. reason is copied
   after the old texts are released, so it must not point at this head's own phrase. */
static int HTTP_HeadField_setResponse(HTTPHeadField* Public, int code, const char* reason) {
    HeadBlock* block = head_block(Public);
    HeadPrivate* p = &block->Privated;
    RZ_Alloc* a = block->allocator;
    clear_message(block);
    if (reason == NULL || reason[0] == '\0') {
        reason = RZ_HTTPUtils_ReasonPhrase(code);
    }
    p->statusCode = code;
    p->reasonPhrase = a->strdup(a, reason);
    /* Earlier Server entries all go first, so calling this repeatedly does not pile them up. */
    remove_all_options(p, "Server");
    rzu_http_head_add_option(Public, 1, "Server", "nginx", "nginx");
    p->isRequest = 0;
    refresh(Public);
    /* When the phrase could not be copied, the head is still a response with its code, and toText
       writes an empty phrase. */
    return p->reasonPhrase != NULL ? 0 : -1;
}

/* A query or option value formatted into value (VALUE_MAX bytes): its
 * length, or -1 when it does not fit. */
static int format_value(char* value, const char* fmt, va_list args) {
    int n = vsnprintf(value, VALUE_MAX, fmt, args);
    /* vsnprintf returns the length it wanted to write, so 1024 or more means the value was cut.
       The longest value accepted has 1023 characters. */
    return n < 0 || n >= VALUE_MAX ? -1 : n;
}

/* fmt is a printf format, so a text from outside has to be passed through "%s" or its percent
   signs would be interpreted. A value that does not fit is refused and the list stays unchanged. */
static int HTTP_HeadField_addQuery(HTTPHeadField* Public, const char* key, const char* fmt, ...) {
    HeadPrivate* p = &head_block(Public)->Privated;
    if (!p->isRequest) {
        return -1;
    }
    RZ_EXPECT(RZ_NULL != key, -1);
    RZ_EXPECT(RZ_NULL != fmt, -1);
    char value[VALUE_MAX];
    va_list args;
    va_start(args, fmt);
    int n = format_value(value, fmt, args);
    va_end(args);
    /* The stored length includes the terminator. */
    return n < 0 ? -1 : p->query->insert(p->query, 1, key, value, (unsigned)n + 1);
}

/* Takes out every pair with this key and returns 0 even if there was none; -1 means the head is a
   response or key is null. */
static int HTTP_HeadField_removeQuery(HTTPHeadField* Public, const char* key) {
    HeadPrivate* p = &head_block(Public)->Privated;
    if (!p->isRequest || key == NULL) {
        return -1;
    }
    while (p->query->remove(p->query, key) == 0) {
    }
    return 0;
}

/* Tests the list rather than isRequest, so a response simply counts 0. */
static int HTTP_HeadField_countQuery(HTTPHeadField* Public) {
    HeadPrivate* p = &head_block(Public)->Privated;
    return p->query != NULL ? p->query->count(p->query) : 0;
}

/* Fails with -1 on a response, which has no query list to index. */
static int HTTP_HeadField_indexOfQuery(HTTPHeadField* Public, int position, const char** key,
                                       const char** value) {
    HeadPrivate* Privated = &head_block(Public)->Privated;
    RZ_EXPECT(Privated->isRequest, -1);
    return Privated->query->indexOf(Privated->query, position, key, value, NULL, NULL);
}

/* def is returned for a null or unknown key. On a response the result is null, whatever def is. */
static const char* HTTP_HeadField_getQuery(HTTPHeadField* Public, const char* key,
                                           const char* def) {
    HeadPrivate* Privated = &head_block(Public)->Privated;
    RZ_EXPECT(Privated->isRequest, NULL);
    const char* value = NULL;
    if (key == NULL || Privated->query->indexOfKey(Privated->query, key, &value, NULL, NULL) != 0) {
        return def;
    }
    return value;
}

static int HTTP_HeadField_hasQuery(HTTPHeadField* Public, const char* key) {
    HeadPrivate* p = &head_block(Public)->Privated;
    const char* value = NULL;
    return p->isRequest && key != NULL &&
           p->query->indexOfKey(p->query, key, &value, NULL, NULL) == 0;
}

/* The formatted text is stored as both value and raw form, so for options added by hand the two
   readings are identical. */
static int HTTP_HeadField_addOption(HTTPHeadField* Public, int overwrite, const char* opt,
                                    const char* fmt, ...) {
    RZ_EXPECT(RZ_NULL != opt, -1);
    RZ_EXPECT(RZ_NULL != fmt, -1);
    char value[VALUE_MAX];
    va_list args;
    va_start(args, fmt);
    int n = format_value(value, fmt, args);
    va_end(args);
    return n < 0 ? -1 : rzu_http_head_add_option(Public, overwrite, opt, value, value);
}

/* With all set every entry of the name goes, otherwise one remove call is made. The result is 0
   even when nothing matched. */
static int HTTP_HeadField_removeOption(HTTPHeadField* Public, int all, const char* opt) {
    HeadPrivate* p = &head_block(Public)->Privated;
    if (opt == NULL) {
        return 0;
    }
    if (all) {
        remove_all_options(p, opt);
    } else {
        p->options->remove(p->options, opt);
    }
    return 0;
}

static int HTTP_HeadField_countOption(HTTPHeadField* Public) {
    HeadPrivate* p = &head_block(Public)->Privated;
    return p->options->count(p->options);
}

static int HTTP_HeadField_indexOfOption(HTTPHeadField* Public, int position, const char** opt,
                                        const char** value) {
    HeadPrivate* p = &head_block(Public)->Privated;
    return p->options->indexOf(p->options, position, opt, value, NULL, NULL);
}

/* The text returned ends at the entry's first zero byte and so is the value as callers read it;
   the raw form lies directly behind it. */
static const char* HTTP_HeadField_getOption(HTTPHeadField* Public, const char* opt,
                                            const char* def) {
    HeadPrivate* p = &head_block(Public)->Privated;
    const char* value = NULL;
    if (opt == NULL || p->options->indexOfKey(p->options, opt, &value, NULL, NULL) != 0) {
        return def;
    }
    return value;
}

static int HTTP_HeadField_hasOption(HTTPHeadField* Public, const char* opt) {
    HeadPrivate* p = &head_block(Public)->Privated;
    int n = opt != NULL ? p->options->hasKey(p->options, opt) : 0;
    /* A negative result of hasKey is turned into 0, so the return value can be used as a plain
       condition. */
    return n > 0 ? n : 0;
}

/* Like getOption, but yields the second text of the entry. */
const char* RZ_HTTPUtils_GetRawOption(HTTPHeadField* head, const char* opt, const char* def) {
    RZ_EXPECT(RZ_NULL != head, def);
    HeadPrivate* p = &head_block(head)->Privated;
    const char* value = NULL;
    if (opt == NULL || p->options->indexOfKey(p->options, opt, &value, NULL, NULL) != 0) {
        return def;
    }
    /* For the entry "a b\0a+b\0" this steps over 3 characters and the zero to "a+b". It depends on
       every entry having been written by rzu_http_head_add_option. */
    return value + strlen(value) + 1;
}

/* Null means a response, or a request set without a query; an empty text means the query was given
   but empty. */
const char* RZ_HTTPUtils_GetRawQuery(HTTPHeadField* head) {
    RZ_EXPECT(RZ_NULL != head, NULL);
    HeadPrivate* p = &head_block(head)->Privated;
    return p->isRequest ? p->rawQuery : NULL;
}

/* text without the blanks around it: its start, and its length in n. */
static const char* unblanked(const char* text, size_t* n) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    /* Measured after the leading blanks are skipped, so a text of blanks alone ends up with length
       0. */
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) {
        --length;
    }
    *n = length;
    return text;
}

/* name equals want without regard to ASCII case, blanks around either
 * aside. */
static int same_name(const char* name, const char* want) {
    size_t n = 0;
    size_t m = 0;
    name = unblanked(name, &n);
    want = unblanked(want, &m);
    /* The lengths have to agree first, because strncasecmp looks at n bytes only and would take
       "Cookies" for "Cookie". */
    return n == m && strncasecmp(name, want, n) == 0;
}

/* Goes through all options itself so that names are compared by same_name. Returns the number of
   matches and hands out the texts of the first one, so a caller can notice an option that was sent
   twice. With no match, value and raw are left untouched. */
int RZ_HTTPUtils_FindOption(HTTPHeadField* head, const char* opt, const char** value,
                            const char** raw) {
    RZ_EXPECT(RZ_NULL != head, 0);
    RZ_EXPECT(RZ_NULL != opt, 0);
    HeadPrivate* p = &head_block(head)->Privated;
    int found = 0;
    int count = p->options->count(p->options);
    for (int i = 0; i < count; ++i) {
        const char* name = NULL;
        const char* text = NULL;
        if (p->options->indexOf(p->options, i, &name, &text, NULL, NULL) != 0 || name == NULL ||
            !same_name(name, opt)) {
            continue;
        }
        /* Later matches are counted but must not replace the first one's texts. */
        if (found++ == 0) {
            if (value != NULL) {
                *value = text;
            }
            if (raw != NULL) {
                *raw = text + strlen(text) + 1;
            }
        }
    }
    return found;
}

/* A byte that would end or split a head line. */
static int breaks_line(const char* text) {
    /* A null text passes, which lets a response without a phrase through. */
    return text != NULL && strpbrk(text, "\r\n") != NULL;
}

/* A byte that would split a request line: space or control. */
static int breaks_word(const char* text) {
    /* Read as unsigned bytes: with a signed char, bytes from 0x80 up would be negative and be
       taken for control characters. */
    for (const unsigned char* s = (const unsigned char*)text; s != NULL && *s != 0; ++s) {
        if (*s <= 0x20 || *s == 0x7F) {
            return 1;
        }
    }
    return 0;
}

/* An append cursor over a caller's buffer. length leaves out the terminator. cut stays set once a
   text did not fit, so a series of puts can be checked once at the end. */
typedef struct Writer {
    char* text;
    int capacity;
    int length;
    int cut;
} Writer;

static void put(Writer* w, const char* fmt, ...) RZ_PRINTF(2, 3);
static void put(Writer* w, const char* fmt, ...) {
    /* Nothing may follow a text that was cut, otherwise a shorter later piece would fit and leave
       a gap in the middle. */
    if (w->cut) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(w->text + w->length, (size_t)(w->capacity - w->length), fmt, args);
    va_end(args);
    /* n equal to the remaining space already means a cut, since the terminator took the place of
       the last character. */
    if (n < 0 || n >= w->capacity - w->length) {
        w->cut = 1;
        return;
    }
    w->length += n;
}

/* Returns -1 so that callers can log and fail in one statement. */
static int refuse_unsafe(const char* what) {
    rzu_log_line(RZ_LOG_ERROR, "HTTP Utils: %s Holds a Line Break or Blank, Head NOT Generated.",
                 what);
    return -1;
}

/* text_len is the buffer's capacity on entry and the length without terminator on success. On
   failure it keeps its value, while text may already hold the beginning of a head and must not be
   used. */
static int HTTP_HeadField_toText(HTTPHeadField* Public, char* text, int* text_len) {
    RZ_EXPECT(RZ_NULL != text, -1);
    RZ_EXPECT(RZ_NULL != text_len, -1);
    RZ_EXPECT(*text_len > 0, -1);
    HeadPrivate* p = &head_block(Public)->Privated;
    /* Texts from a camera's discovery reply end up here (the websocket
     * path): refuse anything that could start another header line. */
    if (breaks_word(p->protocol)) {
        return refuse_unsafe("Protocol");
    }
    Writer w = {text, *text_len, 0, 0};
    if (p->isRequest) {
        if (breaks_word(p->method) || breaks_word(p->absPath)) {
            return refuse_unsafe("Method or Path");
        }
        /* Each key and value is encoded on its own and joined with plain
         * "&" and "=", so a receiver that splits before decoding (as
         * setRequest does) finds the same pairs. */
        char encoded[QUERY_MAX * 3 + 4];
        /* A second writer collects the query apart from the head, so an overlong one is found
           before anything goes into text. */
        Writer q = {encoded, (int)sizeof encoded, 0, 0};
        encoded[0] = '\0';
        int pairs = p->query->count(p->query);
        for (int i = 0; i < pairs && !q.cut; ++i) {
            const char* key = NULL;
            const char* value = NULL;
            p->query->indexOf(p->query, i, &key, &value, NULL, NULL);
            char keyText[VALUE_MAX * 3 + 4];
            char valueText[VALUE_MAX * 3 + 4];
            int keyLength = (int)sizeof keyText;
            int valueLength = (int)sizeof valueText;
            /* Percent-encoding takes up to three characters per byte, so 1023 bytes need at most
               3069 and fit the buffers of 3076. Longer texts are refused through the cut flag. */
            if (strlen(key) >= VALUE_MAX || strlen(value) >= VALUE_MAX ||
                RZ_HTTPUtils_EncodeURI(key, keyText, &keyLength) != 0 ||
                RZ_HTTPUtils_EncodeURI(value, valueText, &valueLength) != 0) {
                q.cut = 1;
                break;
            }
            put(&q, "%s%s=%s", i > 0 ? "&" : "", keyText, valueText);
        }
        /* A shortened query would be a different request, hence an error instead of a truncated
           line. */
        if (q.cut) {
            rzu_log_line(RZ_LOG_ERROR, "HTTP Utils: Query String Too Long to Generate Text.");
            return -1;
        }
        /* The "?" depends on the number of pairs, and the query is rebuilt from the list, so
           changes by addQuery and removeQuery take effect while rawQuery is not used. */
        put(&w, "%s %s%s%s %s/%u.%u\r\n", p->method, p->absPath, pairs > 0 ? "?" : "",
            pairs > 0 ? encoded : "", p->protocol, p->major, p->minor);
    } else {
        /* Blanks are normal in a phrase such as "Not Found", so only CR and LF are refused here. */
        if (breaks_line(p->reasonPhrase)) {
            return refuse_unsafe("Reason Phrase");
        }
        put(&w, "%s/%u.%u %d %s\r\n", p->protocol, p->major, p->minor, p->statusCode,
            p->reasonPhrase != NULL ? p->reasonPhrase : "");
    }
    /* A first line that fills the buffer exactly fails as well, since the empty line that ends the
       head has no room left. */
    if (w.cut || w.length >= *text_len - 1) {
        rzu_log_line(RZ_LOG_ERROR, "HTTP Utils: Stack( Size = %u) NOT Enough to Generate Text.",
                     (unsigned)*text_len);
        return -1;
    }
    int count = p->options->count(p->options);
    for (int i = 0; i < count; ++i) {
        const char* name = NULL;
        const char* value = NULL;
        p->options->indexOf(p->options, i, &name, &value, NULL, NULL);
        /* value is the decoded text, so a percent-encoded line break from a parsed head appears
           here as a real CR or LF and is caught. */
        if (breaks_line(name) || breaks_line(value)) {
            return refuse_unsafe("Option");
        }
        put(&w, "%s: %s\r\n", name, value);
    }
    put(&w, "\r\n");
    /* The whole head with its empty line must fit: a text cut after an
     * option line also ends with CR LF. */
    if (w.cut) {
        return -1;
    }
    *text_len = w.length;
    return 0;
}

static const char* HTTP_HeadField_typeName(HTTPHeadField* Public) {
    (void)Public;
    return "HTTPHeadField";
}

static int HTTP_HeadField_threadsafe(HTTPHeadField* Public) {
    (void)Public;
    /* The lists and texts are changed without a lock, so sharing a head between threads needs one
       outside. */
    return 0;
}

/* Only the local copy of the pointer is cleared; the caller's own pointer is invalid afterwards. */
static void HTTP_HeadField_free(HTTPHeadField* Public) {
    HTTPHeadField* copy = Public;
    RZ_HTTPUtils_FreeHeadField(&copy);
}

/* Credentials never reach the console: the scheme stays, the rest is
 * masked. Names are matched as HTTP compares them, so a peer's
 * "authorization" is masked too. */
static int is_credential(const char* name) {
    return same_name(name, "Authorization") || same_name(name, "Proxy-Authorization");
}

/* Cookies are credentials as well (a session cookie opens the account): each
 * "name=value" of the list keeps its name, the value is masked; words
 * without "=" (HttpOnly, Secure) stay. */
static int is_cookie(const char* name) {
    return same_name(name, "Cookie") || same_name(name, "Set-Cookie");
}

/* "sid=abc; Path=/" becomes "sid=****; Path=****". Every value gets the same four stars, so its
   length is not shown either. */
static void mask_cookie_values(const char* value, char* out, size_t size) {
    size_t used = 0;
    int inValue = 0;
    /* Each step may write the five bytes of "=****", and the terminator needs one more. A list too
       long for out simply ends early. */
    for (const char* c = value; *c != '\0' && used + 5 < size; ++c) {
        if (*c == ';') {
            inValue = 0;
        } else if (inValue) {
            /* Characters of a value are dropped until the next ";", further "=" signs included, so
               base64 padding does not start a second mask. */
            continue;
        } else if (*c == '=') {
            memcpy(out + used, "=****", 5);
            used += 5;
            inValue = 1;
            continue;
        }
        out[used++] = *c;
    }
    out[used] = '\0';
}

/* Prints a table to standard output for people to read; it changes nothing in the head. */
static void HTTP_HeadField_dump(HTTPHeadField* Public) {
    HeadPrivate* p = &head_block(Public)->Privated;
    printf("\r\n--  @  %s:%d \r\n\r\n", "http_head.c", __LINE__);
    fflush(stdout);
    RZ_TermTbl tbl;
    RZ_TermTbl_BeginDraw(&tbl, "HTTP Head Filed", 96, 4);
    RZ_TermTbl_PutKeyValue(&tbl, 1, "Protocol", "%s %u.%u", p->protocol, p->major, p->minor);
    if (p->isRequest) {
        RZ_TermTbl_PutKeyValue(&tbl, 0, "Method", "%s", p->method);
        RZ_TermTbl_PutKeyValue(&tbl, 1, "Absolute Path", "%s", p->absPath);
        int pairs = p->query->count(p->query);
        RZ_TermTbl_PutText(&tbl, 1, "Query String (%u)", (unsigned)pairs);
        for (int i = 0; i < pairs; ++i) {
            const char* key = NULL;
            const char* value = NULL;
            p->query->indexOf(p->query, i, &key, &value, NULL, NULL);
            RZ_TermTbl_PutKeyValue(&tbl, 0, key, "%s", value);
        }
    } else {
        RZ_TermTbl_PutKeyValue(&tbl, 0, "Code", "%u", (unsigned)p->statusCode);
        RZ_TermTbl_PutKeyValue(&tbl, 1, "Reason Phrase", "%s",
                               p->reasonPhrase != NULL ? p->reasonPhrase : "");
    }
    int count = p->options->count(p->options);
    RZ_TermTbl_PutText(&tbl, 1, "Option Tag (%u)", (unsigned)count);
    for (int i = 0; i < count; ++i) {
        const char* name = NULL;
        const char* value = NULL;
        p->options->indexOf(p->options, i, &name, &value, NULL, NULL);
        if (is_credential(name)) {
            /* For "Basic abc" the space is at 5, so "Basic ****" is printed. A value without a
               space may be all secret, so scheme is 0 and only the stars appear. */
            const char* space = strchr(value, ' ');
            int scheme = space != NULL ? (int)(space - value) : 0;
            RZ_TermTbl_PutKeyValue(&tbl, 0, name, "%.*s%s****", scheme, value,
                                   scheme > 0 ? " " : "");
        } else if (is_cookie(name)) {
            char masked[VALUE_MAX];
            mask_cookie_values(value, masked, sizeof masked);
            RZ_TermTbl_PutKeyValue(&tbl, 0, name, "%s", masked);
        } else {
            RZ_TermTbl_PutKeyValue(&tbl, 0, name, "%s", value);
        }
    }
    RZ_TermTbl_EndDraw(&tbl);
}

/* A new head is a complete response, 200 OK with the given protocol and version. The allocator is
   kept and has to outlive the head. */
HTTPHeadField* RZ_HTTPUtils_CreateHeadField(RZ_Alloc* Alloctr, const char* protocol, unsigned major,
                                            unsigned minor) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    HeadBlock* block = (HeadBlock*)Alloctr->alloc(Alloctr, sizeof(HeadBlock));
    if (block == NULL) {
        return NULL;
    }
    /* The text pointers are not set here, so alloc has to return zeroed memory: setResponse below
       starts with clear_message, which releases every pointer that is not null. */
    block->allocator = Alloctr;
    HeadPrivate* p = &block->Privated;
    /* The list has to exist before setResponse is called, which puts the Server option into it. */
    p->options = RZ_StrList_Create(Alloctr);
    if (p->options == NULL) {
        Alloctr->freep(Alloctr, block);
        return NULL;
    }
    HTTPHeadField* Public = &block->Public;
    Public->typeName = HTTP_HeadField_typeName;
    Public->dump = HTTP_HeadField_dump;
    Public->threadsafe = HTTP_HeadField_threadsafe;
    Public->free = HTTP_HeadField_free;
    Public->setProtocol = HTTP_HeadField_setProtocol;
    Public->setRequest = HTTP_HeadField_setRequest;
    Public->setResponse = HTTP_HeadField_setResponse;
    Public->addQuery = HTTP_HeadField_addQuery;
    Public->removeQuery = HTTP_HeadField_removeQuery;
    Public->countQuery = HTTP_HeadField_countQuery;
    Public->indexOfQuery = HTTP_HeadField_indexOfQuery;
    Public->getQuery = HTTP_HeadField_getQuery;
    Public->hasQuery = HTTP_HeadField_hasQuery;
    Public->addOption = HTTP_HeadField_addOption;
    Public->removeOption = HTTP_HeadField_removeOption;
    Public->countOption = HTTP_HeadField_countOption;
    Public->indexOfOption = HTTP_HeadField_indexOfOption;
    Public->getOption = HTTP_HeadField_getOption;
    Public->hasOption = HTTP_HeadField_hasOption;
    Public->toText = HTTP_HeadField_toText;
    HTTP_HeadField_setProtocol(Public, protocol, major, minor);
    if (HTTP_HeadField_setResponse(Public, 200, "OK") != 0) {
        /* allocator and options are already in place, so the ordinary free routine can clean up. */
        RZ_HTTPUtils_FreeHeadField(&Public);
        return NULL;
    }
    return Public;
}

/* Clears the caller's pointer as well, so a second call with it fails the check above instead of
   freeing twice. Texts and lists go before the block, because the pointers to them and the
   allocator are stored in it. */
int RZ_HTTPUtils_FreeHeadField(HTTPHeadField** HTTPHeadField_r) {
    RZ_EXPECT(RZ_NULL != HTTPHeadField_r, -1);
    RZ_EXPECT(RZ_NULL != HTTPHeadField_r[0], -1);
    HeadBlock* block = head_block(*HTTPHeadField_r);
    *HTTPHeadField_r = NULL;
    clear_message(block);
    RZ_StrList_Free(&block->Privated.options);
    block->allocator->freep(block->allocator, block);
    return 0;
}
