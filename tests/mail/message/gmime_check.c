/* Reads a message with GMime and prints what it holds as JSON, in the same
 * shape as parse_email.py: sender, recipients, decoded subject, body text
 * and every attachment's bytes (Base64). Uuencoded files in a plain body are
 * decoded here by hand. Used by the layout tests as a second, independent
 * parser of our output. */
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

static void json_string(GString *out, const char *s) {
    if (!s) {
        g_string_append(out, "null");
        return;
    }
    g_string_append_c(out, '"');
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        if (*p == '"' || *p == '\\')
            g_string_append_printf(out, "\\%c", *p);
        else if (*p < 0x20)
            g_string_append_printf(out, "\\u%04x", *p);
        else
            g_string_append_c(out, (char)*p);
    }
    g_string_append_c(out, '"');
}

/* Base64-encodes the bytes with GLib and writes the result as a JSON string; zero bytes give an
   empty string, not null. */
static void json_bytes(GString *out, const guchar *data, gsize size) {
    gchar *b64 = g_base64_encode(data, size);
    json_string(out, b64);
    g_free(b64);
}

/* Writes the list as a JSON array of {"name","address"} objects. A NULL list gives [] and a
   missing name gives "". An entry that is not a single mailbox, such as a group, gives an empty
   address. */
static void mailboxes(GString *out, InternetAddressList *list) {
    g_string_append_c(out, '[');
    int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (i)
            g_string_append_c(out, ',');
        g_string_append(out, "{\"name\":");
        json_string(out, internet_address_get_name(a) ? internet_address_get_name(a) : "");
        g_string_append(out, ",\"address\":");
        json_string(out, INTERNET_ADDRESS_IS_MAILBOX(a)
                             ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))
                             : "");
        g_string_append_c(out, '}');
    }
    g_string_append_c(out, ']');
}

/* Flattens the MIME tree depth first into leaves, keeping the children in their order in the
   message. Anything that is not a multipart counts as one leaf, an attached message included. */
static void collect(GMimeObject *object, GPtrArray *leaves) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            collect(g_mime_multipart_get_part(multipart, i), leaves);
    } else {
        g_ptr_array_add(leaves, object);
    }
}

/* Maps a uuencoded character to its six-bit value. The mask makes the backquote give 0, the same
   as a space, and 'M' gives 45, the byte count of a full line. */
static int uu_value(char c) { return (c - ' ') & 63; }

/* Splits a plain body into the text before the first "begin NNN name" line
 * and the uuencoded files. */
static void uu_files(const char *text, GString *body, GString *attachments, int *count) {
    gchar **lines = g_strsplit(text, "\n", -1);
    int in_file = 0, seen = 0;
    GByteArray *data = NULL;
    for (int i = 0; lines[i]; ++i) {
        gchar *line = lines[i];
        size_t len = strlen(line);
        if (len && line[len - 1] == '\r')
            line[--len] = 0;
        /* A header such as "begin 644 name" has the mode in fixed columns, so the file name starts
           at offset 10, and len > 10 asks for at least one name character. A comma goes before
           each file entry but the first in the shared array. */
        if (!in_file && strncmp(line, "begin ", 6) == 0 && len > 10) {
            in_file = 1;
            seen = 1;
            data = g_byte_array_new();
            if (*count)
                g_string_append_c(attachments, ',');
            ++*count;
            g_string_append(attachments, "{\"filename\":");
            json_string(attachments, line + 10);
            continue;
        }
        if (in_file) {
            if (strcmp(line, "end") == 0) {
                /* Uuencoded files carry no MIME type, so contentType is written as null. */
                g_string_append(attachments, ",\"contentType\":null,\"data\":");
                json_bytes(attachments, data->data, data->len);
                g_string_append_c(attachments, '}');
                g_byte_array_free(data, TRUE);
                in_file = 0;
                continue;
            }
            /* Empty lines and the lone backquote line before "end" hold no data. */
            if (len == 0 || line[0] == '`')
                continue;
            /* The first character gives the byte count n. Each group of four characters after it
               yields three bytes, characters past the end of the line count as zero, and decoding
               stops once n bytes are out. For example, a count character '#' gives n = 3, all read
               from one group of four. */
            int n = uu_value(line[0]);
            guchar out[64];
            int k = 0;
            for (size_t p = 1; k < n && p + 3 < len + 4; p += 4) {
                int c0 = p < len ? uu_value(line[p]) : 0, c1 = p + 1 < len ? uu_value(line[p + 1]) : 0;
                int c2 = p + 2 < len ? uu_value(line[p + 2]) : 0, c3 = p + 3 < len ? uu_value(line[p + 3]) : 0;
                guchar b[3] = {(guchar)(c0 << 2 | c1 >> 4), (guchar)(c1 << 4 | c2 >> 2), (guchar)(c2 << 6 | c3)};
                for (int j = 0; j < 3 && k < n; ++j)
                    out[k++] = b[j];
            }
            g_byte_array_append(data, out, (guint)k);
        } else if (!seen) {
            /* Joins the lines with '\n' again with CR removed, so a body that ended in a newline
               still ends in one. */
            if (i)
                g_string_append_c(body, '\n');
            g_string_append(body, line);
        }
    }
    g_strfreev(lines);
}

/* Exits with 2 on wrong arguments and with 1 when the file cannot be opened or parsed. Otherwise
   it writes one JSON object to stdout, with no trailing newline, and exits with 0. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gmime_check FILE\n");
        return 2;
    }
    g_mime_init();
    GMimeStream *file = g_mime_stream_file_open(argv[1], "rb", NULL);
    if (!file) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    GMimeParser *parser = g_mime_parser_new_with_stream(file);
    GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
    if (!message) {
        fprintf(stderr, "not a message\n");
        return 1;
    }
    GString *out = g_string_new("{\"sender\":");
    InternetAddressList *from = g_mime_message_get_from(message);
    if (from && internet_address_list_length(from) > 0) {
        GString *tmp = g_string_new(NULL);
        mailboxes(tmp, from);
        /* mailboxes writes a bracketed array; dropping its first and last character leaves the
           sender as a bare object instead of a list. */
        g_string_append_len(out, tmp->str + 1, (gssize)tmp->len - 2);
        if (internet_address_list_length(from) == 0)
            g_string_append(out, "null");
        g_string_free(tmp, TRUE);
    } else {
        g_string_append(out, "null");
    }
    g_string_append(out, ",\"to\":");
    mailboxes(out, g_mime_message_get_to(message));
    g_string_append(out, ",\"cc\":");
    mailboxes(out, g_mime_message_get_cc(message));
    g_string_append(out, ",\"bcc\":");
    mailboxes(out, g_mime_message_get_bcc(message));
    g_string_append(out, ",\"subject\":");
    json_string(out, g_mime_message_get_subject(message) ? g_mime_message_get_subject(message) : "");

    GPtrArray *leaves = g_ptr_array_new();
    collect(g_mime_message_get_mime_part(message), leaves);
    guint first = 0;
    GString *attachments = g_string_new(NULL);
    int count = 0;
    g_string_append(out, ",\"body\":");
    /* The first leaf is the body only when it is a text part with no filename and no attachment
       disposition. Otherwise body is null and every leaf, the first included, is listed as an
       attachment. */
    if (leaves->len > 0 && GMIME_IS_TEXT_PART(leaves->pdata[0]) &&
        !g_mime_part_get_filename(GMIME_PART(leaves->pdata[0])) &&
        !g_mime_part_is_attachment(GMIME_PART(leaves->pdata[0]))) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(leaves->pdata[0]));
        /* Uuencoded files are looked for only in messages without a Mime-Version header. */
        if (!g_mime_object_get_header(GMIME_OBJECT(message), "Mime-Version")) {
            GString *body = g_string_new(NULL);
            uu_files(text ? text : "", body, attachments, &count);
            json_string(out, body->str);
            g_string_free(body, TRUE);
        } else {
            json_string(out, text ? text : "");
        }
        g_free(text);
        /* first = 1 keeps the body leaf out of the attachment loop below. */
        first = 1;
    } else {
        g_string_append(out, "null");
    }
    for (guint i = first; i < leaves->len; ++i) {
        GMimeObject *leaf = leaves->pdata[i];
        GMimeStream *mem = g_mime_stream_mem_new();
        const char *filename = NULL;
        /* An attached message is written out whole, headers included, and gets no filename; a
           plain part gives its decoded content. */
        if (GMIME_IS_MESSAGE_PART(leaf)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf));
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), NULL, mem);
        } else if (GMIME_IS_PART(leaf)) {
            filename = g_mime_part_get_filename(GMIME_PART(leaf));
            GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(leaf));
            if (content)
                g_mime_data_wrapper_write_to_stream(content, mem);
        }
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        /* count already includes the uuencoded files, so the comma logic spans both kinds of entry
           in the one array. */
        if (count++)
            g_string_append_c(attachments, ',');
        g_string_append(attachments, "{\"filename\":");
        json_string(attachments, filename);
        g_string_append(attachments, ",\"contentType\":");
        gchar *type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(leaf));
        json_string(attachments, type);
        g_free(type);
        g_string_append(attachments, ",\"data\":");
        json_bytes(attachments, bytes->data, bytes->len);
        g_string_append_c(attachments, '}');
        g_object_unref(mem);
    }
    g_string_append(out, ",\"attachments\":[");
    g_string_append(out, attachments->str);
    g_string_append(out, "]}");
    fwrite(out->str, 1, out->len, stdout);
    return 0;
}
