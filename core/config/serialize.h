// The configuration store: named configuration items with group masks,
// loaded from and saved to NVRAM, restored from the factory-defaults image.
// Results are 1 for success, 0 for failure, unless said. Every outcome is
// reported to the event log (module "PERSISTÊNCIA").
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/config/config_item.h"

struct SerializeMedium;

// ---- registration ----------------------------------------------------------------

// One registered item. Registration order is the order of every walk and of
// the items in the factory-defaults image.
struct SerializerEntry {
  ConfigItemCallback callback = nullptr;
  const char* name = nullptr;
  ConfigGroupMask mask = 0;
  uint8_t is_string = 0;     // the item's value is one text
  uint8_t own_defaults = 0;  // the item makes its own factory default (op 4)
};

// Stops the system (assertion) on a null callback, an empty or duplicate
// name, or a full registry. Returns 1.
int config_register_item(const char* name, ConfigGroupMask mask, ConfigItemCallback func, uint8_t own_defaults,
                         uint8_t is_string);
int config_register_binary_item(const char* name, ConfigGroupMask mask, ConfigItemCallback func,
                                uint8_t own_defaults);
int config_register_string_item(const char* name, ConfigGroupMask mask, ConfigItemCallback func,
                                uint8_t own_defaults);

// Registers the system's configuration items.
void config_init();

// ---- operations on the saved settings (NVRAM) -----------------------------------

int config_load_item(const char* name);
int config_save_item(const char* name);
int config_load_group(ConfigGroupMask mask);
int config_save_group(ConfigGroupMask mask);
int config_save_all();
// The same saves under the names the web pages and the console call.
int config_save_group_request(ConfigGroupMask mask);
int config_save_all_request();
int config_validate_nvram();
// Sets an NVRAM variable that belongs to no item and commits the NVRAM,
// between two walks so that the commit never carries half of a save.
// 0, or the NVRAM's code (the value stays set in memory after a failed
// commit, for the next commit to store).
int config_nvram_var_commit(const char* name, const char* value);

// ---- the saves of one request -------------------------------------------------------

// While a ConfigSaveBatch lives on a thread, the item and group saves asked
// for on that thread (config_save_item, config_save_group and the calls
// built on them) are noted, each answering 1, and made together in one NVRAM
// walk and commit: by config_save_batch_flush, or when the outermost batch
// of the thread ends. A front end that changes many settings for one
// request so writes the NVRAM once, with every change the request made
// saved before it answers. Other threads save at once as ever.
class ConfigSaveBatch {
 public:
  ConfigSaveBatch();
  ~ConfigSaveBatch();
  ConfigSaveBatch(const ConfigSaveBatch&) = delete;
  ConfigSaveBatch& operator=(const ConfigSaveBatch&) = delete;
};
// Makes the saves noted so far by the calling thread's batch (the items in
// their present state). 1 when they were saved or none was noted, 0 when
// one failed (logged as the single saves log it).
int config_save_batch_flush();
// Forgets the saves noted so far by the calling thread's batch: the NVRAM
// keeps what it held (a restore that is refused drops what it saved; an SNMP
// request whose changes were all put back after its flush failed finds the
// NVRAM holding what the items hold again).
void config_save_batch_drop();

// ---- copies of the settings held in memory --------------------------------------

// Every item's settings as they run, in the NVRAM's layout (one variable per
// item), kept in memory: what a change that may be refused puts back.
struct ConfigImage {
  std::map<std::string, std::string> vars;
};
// Copies every item's running settings into *image: 1, or 0 when one failed.
int config_image_take(ConfigImage* image);
// Puts the running settings back as image holds them: every item whose
// settings now differ goes to its factory default, then loads image's record,
// as the start-up loads the NVRAM: pass by pass (each item in the first pass
// whose groups it shares, items in none last); then again for the items that
// putting others back moved, until every item holds image's record. The
// number of items put back, or -1 when one could not be (logged).
int32_t config_image_put_back(const ConfigImage& image, std::span<const ConfigGroupMask> passes);
// The NVRAM's variables as they stand: 1, or 0 when they could not be read.
int config_nvram_image_take(std::map<std::string, std::string>* image);
// Makes the NVRAM hold exactly image, committed, when anything differs: 0,
// or the NVRAM's code (the previous values then stay in memory).
int config_nvram_image_put_back(const std::map<std::string, std::string>& image);

// ---- factory defaults -------------------------------------------------------------

// These apply the defaults to the running features; callers save afterwards.
int config_validate_factory();
int config_restore_factory_all();
int config_restore_factory_item(const char* name);
int config_restore_factory_group(ConfigGroupMask mask);
// The same, leaving the named items with their running values.
int config_restore_factory_group_except(ConfigGroupMask mask, std::span<const char* const> keep);
// Runs fn after each factory restore above that takes in the named item,
// for state the system keeps outside the items that goes with it (at most
// four items; fn null: none any more).
void config_defaults_hook_set(const char* item, void (*fn)());

// Prints the factory-defaults image of the current settings of a group on
// the calling thread's console.
int config_dump_group(ConfigGroupMask mask);
// Bytes the group's items take in the factory-defaults image, or -1.
int32_t config_size_group(ConfigGroupMask mask);

// ---- the store's walks (media, image builder, tests) --------------------------

// One operation (SERIALIZE_OP_*) over the items of a mask (0 or -1: all).
// Returns 0, minus the number of failed items, or -1 when the medium does
// not open.
int32_t serialize_group_op(ConfigGroupMask mask, uint32_t op, SerializeMedium* medium);
// The same, with the named items treated as outside the mask.
int32_t serialize_group_op_except(ConfigGroupMask mask, std::span<const char* const> except, uint32_t op,
                                  SerializeMedium* medium);
// One operation on one item by name: 1/0. An unregistered name succeeds.
int serialize_named_op(const char* name, uint32_t op, SerializeMedium* medium);
// VALIDATE (defaults 0) or VALIDATE_DEFAULTS (1) of every item the medium
// accepts: 0, or minus the number of failures.
int32_t serialize_validate_medium(SerializeMedium* medium, int defaults);
// Sum of the COUNT answers (text items + 1) of the mask's items, leaving out
// own-defaults items when asked; -1 when one fails.
int32_t serialize_count(ConfigGroupMask mask, int skip_own_defaults);
// The COUNT answer of one item, or -1 (unknown name, negative answer).
int32_t serialize_item_count(const char* name);
// The version word of one item (op 3), or 0 for an unknown name.
uint32_t serialize_item_version(const char* name);
// The registered items, in order.
std::span<const SerializerEntry> serialize_entries();
// The item whose callback the store is running now (null outside a walk).
// Lets one callback serve several items.
const char* serialize_current_item();

// Tests only: forget every registered item.
void config_registry_reset();
