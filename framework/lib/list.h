// list.h - LIST, a doubly linked list of item pointers with one cursor
//
// The caller owns the LIST record and every item; the library allocates one
// node per item. Items keep their append order; the cursor walks them from
// the oldest to the newest, and removal takes out the item the walk returned
// last. Every call checks the record's magic number: a record that never saw
// `list_init` ends the process with status 1 (reported on standard error).
// A null record makes every call do nothing and give 0 (or null).
//
//   list_init(l, cb)         empty list; cb gets the library's error texts
//   list_add(l, item)        append (the cursor does not move); 1, or 0
//   list_insert(l, item)     insert before the cursor's item (append when
//                            the cursor is past the end)
//   list_rewind / list_to_end / list_next / list_prev / list_step ...
//   list_remove(l)           unlink the item the last list_next returned
//   list_clear(l)            unlink all items, freeing none
//   list_free(l)             unlink all items and free() each of them
//
// The error callback receives one finished text ("LIST: " and the message),
// always as the argument of "%s", so printf-style writers serve directly.
#pragma once

#include <cstdint>

constexpr uint32_t LIST_MAGIC = 32000;

// Report callback of the libraries: called as cb("%s", text).
using list_report_fn = int (*)(const char* fmt, ...);

struct list_node {
    list_node* prev = nullptr;  // toward the first (older) end
    void* item = nullptr;
    list_node* next = nullptr;  // toward the last (newer) end
};

struct LIST {
    uint32_t magic = 0;
    int32_t count = 0;
    list_report_fn error_cb = nullptr;
    list_node* first = nullptr;
    list_node* cursor = nullptr;  // null: past the end
    list_node* last = nullptr;
};

int list_init(LIST* l, list_report_fn error_cb);
int list_rewind(LIST* l);
int list_to_end(LIST* l);
int list_add(LIST* l, void* item);
int list_insert(LIST* l, void* item);
int list_add_all(LIST* l, LIST* source);
void* list_next(LIST* l);
void* list_prev(LIST* l);
int list_step(LIST* l);
int list_step_back(LIST* l);
int list_skip(LIST* l, int n);
int list_skip_back(LIST* l, int n);
void* list_item_at(LIST* l, int position);
int list_is_first(LIST* l, const void* item);
int list_is_last(LIST* l, const void* item);
void* list_remove(LIST* l);
void* list_remove_at(LIST* l, int position);
void* list_remove_current(LIST* l);
int list_clear(LIST* l);
int list_free(LIST* l);
int list_count(LIST* l);
int list_error(LIST* l, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
