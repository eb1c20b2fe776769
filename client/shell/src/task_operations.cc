/*
 * Answers the task and time operations by registering handlers that check their arguments, mostly
 * read the task's card, and then compute an answer or send a change through `items.call`. Changes
 * based on a card carry the version just read as the expected one. Saving or setting a status can
 * answer {"ask": ...} without writing anything; a confirmed completion then runs subtasks, task
 * and trash in sequence. Register has to run first, since the other methods reach `items.call`,
 * `items.list` and `errors.text` through the table it stores. The status a task had before it was
 * trashed is kept in memory for a later question.
 */
#include "task_operations.h"

#include <set>

#include "device_zone.h"
#include "korvalen/model/item_type.h"
#include "korvalen/tasks/task_edits.h"
#include "korvalen/tasks/zone_choices.h"
#include "korvalen/time/task_details.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

// Only reported to the screen along with the complete question; nothing here counts days or
// deletes by it.
constexpr int kTrashDays = 30;

std::string StatusArg(const json& args) {
  std::string status = StringArg(args, "status");
  if (!time::IsTaskStatus(status)) throw BadArg{"status"};
  return status;
}

// Parsing is only a check: the day travels on as the text the caller gave.
std::string DayArg(const json& args, const char* name) {
  std::string day = StringArg(args, name);
  if (!time::ParseDay(day)) throw BadArg{name};
  return day;
}

// The result refers into `card` or to the static empty object, so `card` has to outlive it. A
// missing or non-object `details` reads as empty.
const json& DetailsOf(const json& card) {
  static const json kEmpty = json::object();
  const auto it = card.find("details");
  return it != card.end() && it->is_object() ? *it : kEmpty;
}

// Needs a card that passed Card(), because indexing a const object by a missing key is undefined.
// An item without a version gives null.
json VersionOf(const json& card) {
  return card["item"].value("version", json());
}

// Whether a neighbour row of a task's listing is one of its subtasks (it belongs to the task).
bool IsSubtask(const json& row) {
  if (row.value("type", "") != model::item_type::kTask) return false;
  const auto in_belongs = [](const json& kind, const json& dir) {
    return (kind == "belongs_to" || kind == "private_belongs_to") && dir == "in";
  };
  // When `edges` is an array it decides alone: a row with no matching edge is no subtask, even if
  // its `rel_kind` and `rel_dir` would match. Those two count only for rows without such an array.
  if (const auto edges = row.find("edges"); edges != row.end() && edges->is_array()) {
    for (const json& e : *edges) {
      if (e.is_object() && in_belongs(e.value("kind", json()), e.value("dir", json()))) return true;
    }
    return false;
  }
  return in_belongs(row.value("rel_kind", json()), row.value("rel_dir", json()));
}

// Answers `done` with `value` once `result` succeeded.
std::function<void(Result<json>)> Then(std::function<void(Result<json>)> done,
                                       std::function<Result<json>(json)> value) {
  // A failure goes to `done` unchanged and `value` is not run. `value` runs later, after the
  // calling method has returned, so it must capture copies of what it needs. It returns a Result,
  // so it may also turn a success into a failure.
  return [done = std::move(done), value = std::move(value)](Result<json> result) {
    if (!result.ok()) return done(result.status());
    done(value(std::move(*result)));
  };
}

// The task's status as stored; a missing one reads as "todo".
std::string StatusOf(const json& details) {
  // A status that is not a string counts as missing too.
  const auto it = details.find("status");
  return it != details.end() && it->is_string() ? it->get<std::string>() : "todo";
}

}  // namespace

time::Millis TaskOperations::Now() const {
  return d_.clock->NowMillis();
}

std::string TaskOperations::ViewerZone() const {
  return time::ViewerZone(d_.zone_preference(), DeviceZone()).name();
}

void TaskOperations::Card(const std::string& id, Done done) {
  // Everything after this check may index card["item"] freely: a card that is no object or has no
  // item object ends as NOT_FOUND, and an item of another type as BAD_TYPE with that type as the
  // detail.
  d_.read_card(id, [done = std::move(done)](Result<json> card) {
    if (!card.ok()) return done(card.status());
    if (!card->is_object() || !card->contains("item") || !(*card)["item"].is_object())
      return done(Status("NOT_FOUND"));
    if ((*card)["item"].value("type", "") != model::item_type::kTask)
      return done(Status("BAD_TYPE", (*card)["item"].value("type", "")));
    done(std::move(*card));
  });
}

void TaskOperations::Call(const std::string& fn, json args, Done done) {
  // The handler is looked up at call time, so `items.call` may be registered after this class, but
  // it must be there before the first change is sent; `at` throws otherwise.
  ops_->at("items.call")({{"fn", fn}, {"args", std::move(args)}}, std::move(done));
}

void TaskOperations::CompleteInfo(const std::string& id, const std::string& status, Done done) {
  // Asks for the task's neighbours of type task only. These can still include tasks linked in
  // other ways, so each row is tested again below.
  const json query = {{"args", {{"p_host", id}, {"p_types", {"task"}}}}};
  ops_->at("items.list")(
      query, Then(std::move(done), [status](json listing) -> Result<json> {
        json subtasks = json::array();
        for (const json& row : listing.value("items", json::array())) {
          const json details = row.value("details", json::object());
          // Only subtasks with a repeat rule are offered; one whose `rrule` is absent or null is
          // left out of the question.
          if (!IsSubtask(row) || details.value("rrule", json()).is_null() ||
              !time::IsOpenStatus(details.value("status", json("todo")).is_string()
                                      ? details["status"].get<std::string>()
                                      : std::string()))
            continue;
          subtasks.push_back({{"id", row["id"]}, {"title", row.value("title", json())}});
        }
        return json{{"status", status},
                    {"subtasks", std::move(subtasks)},
                    {"canTrash", true},
                    {"trashDays", kTrashDays}};
      }));
}

// One complete: each subtask on its own (a failure is reported and the rest go on), then the
// task's own change, then the trash when asked. Each step keeps the run alive until it answers.
struct TaskOperations::CompleteRun : std::enable_shared_from_this<CompleteRun> {
  explicit CompleteRun(TaskOperations& o) : ops(o) {}

  // A plain reference: `self` keeps the run alive but not the TaskOperations, which must outlive
  // every pending answer.
  TaskOperations& ops;
  std::string id;
  std::string status;
  std::vector<std::string> left;  // subtasks still to change, the next one last
  bool trash = false;
  // Kept for `tasks.whenTrashed`; used only when `trash` is set.
  json previous_status;
  // Built by the caller before the run starts, so the version it expects is not read again after
  // the subtasks have changed.
  json task_args;
  Done done;
  // One {id, message, text} for each subtask that could not be read or changed. They are part of a
  // successful answer and do not stop the task's own change.
  json failures = json::array();

  void Next() {
    // Handles one subtask and is called again only once that one has answered, so changes never
    // overlap. With none left, the task itself follows.
    if (left.empty()) return Finish();
    // Copied, because pop_back destroys the element.
    const std::string sub = left.back();
    left.pop_back();
    // Works only while a shared_ptr owns the run, as in Complete. The callbacks hold `self`;
    // without it the run would be gone when Complete returns.
    auto self = shared_from_this();
    ops.Card(sub, [self, sub](Result<json> card) {
      if (!card.ok()) return self->Failed(sub, card.status());
      // The version comes from the subtask's own card, read just before its change, so each
      // subtask is checked against its own state.
      json args = tasks::UpdateTaskArgs(sub, VersionOf(*card));
      args["p_status"] = self->status;
      self->ops.Call("update_task_details", std::move(args), [self, sub](Result<json> r) {
        if (!r.ok()) return self->Failed(sub, r.status());
        self->Next();
      });
    });
  }

  void Failed(const std::string& sub, const Status& failure) {
    auto self = shared_from_this();
    // The readable text is optional: if the lookup fails, `text` is null and the raw message still
    // names the failure. Either way the run goes on with the next subtask.
    ops.ops_->at("errors.text")(
        {{"message", failure.message()}}, [self, sub, failure](Result<json> text) {
          self->failures.push_back(
              {{"id", sub}, {"message", failure.message()}, {"text", text.ok() ? *text : json()}});
          self->Next();
        });
  }

  void Finish() {
    auto self = shared_from_this();
    // If this change fails, the run ends with its status alone, and the trash is not attempted.
    // Subtasks changed earlier stay changed.
    ops.Call("update_task_details", task_args, [self](Result<json> version) {
      if (!version.ok()) return self->done(version.status());
      // The version is the one the status change answered; the trash step adds nothing to it.
      const json answer = {{"version", *version}, {"failures", self->failures}};
      if (!self->trash) return self->done(answer);
      // Stored before the call goes out, so the earlier status can be asked for as soon as the
      // trash has answered.
      self->ops.status_before_trash_[self->id] = self->previous_status;
      self->ops.Call("trash_items", {{"p_ids", {self->id}}}, [self, answer](Result<json> trashed) {
        if (!trashed.ok()) return self->done(trashed.status());
        self->done(answer);
      });
    });
  }
};

void TaskOperations::Complete(const std::string& id, const std::string& status,
                              const std::vector<std::string>& subtasks, bool trash,
                              const json& previous_status, json task_args, Done done) {
  auto run = std::make_shared<CompleteRun>(*this);
  run->id = id;
  run->status = status;
  // Reversed because Next takes from the back: subtasks s1, s2 are stored as s2, s1, and s1 is
  // changed first.
  run->left.assign(subtasks.rbegin(), subtasks.rend());
  run->trash = trash;
  run->previous_status = previous_status;
  run->task_args = std::move(task_args);
  run->done = std::move(done);
  run->Next();
}

void TaskOperations::Save(const json& args, Done done) {
  // The plan is made from the arguments alone, without reading the card. The branches below go
  // from questions, through nothing to do and creation, to changes of a stored task.
  Result<tasks::SavePlan> plan = tasks::PlanTaskSave(args, DeviceZone());
  if (!plan.ok()) return done(plan.status());
  const json id = args.value("id", json());
  if (plan->ask == tasks::SavePlan::Ask::kSeries) return done(json{{"ask", "series"}});
  if (plan->ask == tasks::SavePlan::Ask::kComplete) {
    return CompleteInfo(id.get<std::string>(), plan->status,
                        Then(std::move(done), [](json complete) -> Result<json> {
                          return json{{"ask", "complete"}, {"complete", std::move(complete)}};
                        }));
  }
  // No function means nothing to write: the caller gets its own id and version back in the shape
  // of a real save.
  if (plan->fn.empty()) return done(json{{"id", id}, {"version", args.value("version", json())}});
  if (plan->fn == "create_task") {
    return Call(plan->fn, std::move(plan->args),
                Then(std::move(done), [](json new_id) -> Result<json> {
                  // create_task answers just the new id, so the first version is filled in here to
                  // give the same shape as an update.
                  return json{{"id", std::move(new_id)}, {"version", 1}};
                }));
  }
  const json confirm = args.value("confirm", json::object());
  // Present once the user has answered the complete question, for example {"complete":
  // {"subtasks": ["s1"], "trash": true}}. Entries of `subtasks` that are not strings are skipped,
  // whereas `tasks.complete` rejects them.
  if (confirm.is_object() && confirm.contains("complete") && confirm["complete"].is_object()) {
    const json& complete = confirm["complete"];
    std::vector<std::string> subtasks;
    for (const json& s : complete.value("subtasks", json::array())) {
      if (s.is_string()) subtasks.push_back(s.get<std::string>());
    }
    // No card is read on this path, so the earlier status comes from the `base` sent with the
    // arguments.
    const json previous = args["base"].value("status", json());
    return Complete(id.get<std::string>(), plan->status, subtasks,
                    complete.value("trash", false) == true, previous, std::move(plan->args),
                    Then(std::move(done), [id](json r) -> Result<json> {
                      // Complete answers {version, failures}; the id is added so that each
                      // finished save names its task.
                      r["id"] = id;
                      return r;
                    }));
  }
  Call(plan->fn, std::move(plan->args), Then(std::move(done), [id](json version) -> Result<json> {
         return json{{"id", id}, {"version", std::move(version)}};
       }));
}

void TaskOperations::SetStatus(const std::string& id, const std::string& status,
                               const std::optional<std::string>& occurrence, Done done) {
  Card(id, [this, id, status, occurrence, done](Result<json> card) {
    if (!card.ok()) return done(card.status());
    const time::Zone& device = DeviceZone();
    // Refers into `card`, which lives until this callback returns; the later callbacks therefore
    // do not capture it.
    const json& details = DetailsOf(*card);
    // Decides whether the status is meant for one occurrence, for the whole task, or cannot be
    // placed until the user has chosen among missed ones.
    const tasks::StatusTarget target = tasks::TargetOfStatus(details, occurrence, Now(), device);
    const auto answer_version = [](json version) -> Result<json> {
      return json{{"version", std::move(version)}};
    };
    switch (target.kind) {
      case tasks::StatusTarget::Kind::kAskMissed:
        return done(json{{"ask", "missed"}});
      case tasks::StatusTarget::Kind::kOccurrence:
        // Only the target day changes, so the complete question below is not asked for a single
        // occurrence.
        return Call("set_task_occurrences",
                    tasks::OccurrenceArgs(id, VersionOf(*card), details, {target.day}, status,
                                          Now(), device),
                    Then(done, answer_version));
      case tasks::StatusTarget::Kind::kTask:
        break;
    }
    if (time::IsClosedStatus(status) && status != StatusOf(details)) {
      return CompleteInfo(id, status, Then(done, [](json complete) -> Result<json> {
                            return json{{"ask", "complete"}, {"complete", std::move(complete)}};
                          }));
    }
    json args = tasks::UpdateTaskArgs(id, VersionOf(*card));
    args["p_status"] = status;
    Call("update_task_details", std::move(args), Then(done, answer_version));
  });
}

void TaskOperations::Register(Operations& ops) {
  // Keeps the address of the table, and the handlers capture `this`, so both the table and this
  // object must stay in place as long as operations run.
  ops_ = &ops;

  ops["time.zones"] = [this](const json& args, Engine::Reply reply) {
    time::Millis at = Now();
    // An absent, null or empty `at` means now. The instant is passed on because a zone's offset
    // can differ between dates.
    if (const std::string text = OptionalStringArg(args, "at"); !text.empty()) {
      const auto parsed = time::ParseInstant(text);
      if (!parsed) throw BadArg{"at"};
      at = *parsed;
    }
    reply(json{{"viewer", ViewerZone()},
               {"device", DeviceZone().name()},
               {"zones", tasks::ZoneChoices(at)}});
  };
  ops["time.wallClock"] = [](const json& args, Engine::Reply reply) {
    const std::string zone = StringArg(args, "zone");
    const auto at = time::ParseInstant(StringArg(args, "at"));
    if (!at) throw BadArg{"at"};
    if (!time::IsValidZone(zone)) throw BadArg{"zone"};
    // The wall clock is formatted as if it were UTC. At 12:30Z in a zone two hours ahead the text
    // is like "2026-12-09T14:30:00.000Z", and five characters from position 11 give "14:30".
    const std::string wall = time::FormatInstant(time::ZoneWallClock(zone, *at));
    reply(json(wall.substr(11, 5)));  // "HH:MM" of the floating wall clock
  };

  ops["tasks.form"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = OptionalStringArg(args, "id");
    // A new task has no card to read: the form starts from null id and version and empty details,
    // and there is nothing to trash.
    if (id.empty()) {
      json form = tasks::TaskForm(nullptr, nullptr, "", json::object(), ViewerZone(), DeviceZone());
      form["canTrash"] = false;
      return reply(std::move(form));
    }
    Card(id, Then(reply, [this, id](json card) -> Result<json> {
           json form = tasks::TaskForm(id, VersionOf(card), card["item"].value("title", json()),
                                       DetailsOf(card), ViewerZone(), DeviceZone());
           form["canTrash"] = true;
           return form;
         }));
  };
  ops["tasks.save"] = [this](const json& args, Engine::Reply reply) { Save(args, reply); };

  ops["tasks.setStatus"] = [this](const json& args, Engine::Reply reply) {
    const std::string day = OptionalStringArg(args, "occurrence");
    // An empty day means that no occurrence was named and is passed on as nullopt; any other text
    // must parse.
    if (!day.empty() && !time::ParseDay(day)) throw BadArg{"occurrence"};
    SetStatus(StringArg(args, "id"), StatusArg(args),
              day.empty() ? std::nullopt : std::optional(day), reply);
  };
  ops["tasks.complete"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    // Arguments are read before the card is asked for, since BadArg reaches the dispatcher only
    // when thrown while the handler itself runs, not from a later callback.
    const std::string status = StatusArg(args);
    const std::vector<std::string> subtasks = StringListArg(args, "subtasks");
    const bool trash = BoolArg(args, "trash", false);
    Card(id, [this, id, status, subtasks, trash, reply](Result<json> card) {
      if (!card.ok()) return reply(card.status());
      json task_args = tasks::UpdateTaskArgs(id, VersionOf(*card));
      task_args["p_status"] = status;
      Complete(id, status, subtasks, trash, DetailsOf(*card).value("status", json()),
               std::move(task_args), reply);
    });
  };
  ops["tasks.whenTrashed"] = [this](const json& args, Engine::Reply reply) {
    const auto it = status_before_trash_.find(StringArg(args, "id"));
    // Null for a task that was not sent to the trash through a completion by this object.
    reply(it == status_before_trash_.end() ? json() : it->second);
  };
  ops["tasks.setPriority"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    // The type is checked before the range: 2 passes, 2.0 fails as a non-integer, and 4 fails the
    // range check.
    if (!args.contains("priority") || !args["priority"].is_number_integer()) {
      throw BadArg{"priority"};
    }
    const int priority = args["priority"].get<int>();
    if (priority < 1 || priority > 3) throw BadArg{"priority"};
    Card(id, [this, id, priority, reply](Result<json> card) {
      if (!card.ok()) return reply(card.status());
      json call = tasks::UpdateTaskArgs(id, VersionOf(*card));
      call["p_priority"] = priority;
      Call("update_task_details", std::move(call), Then(reply, [](json v) -> Result<json> {
             return json{{"version", std::move(v)}};
           }));
    });
  };

  ops["tasks.missed"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    Card(id, Then(reply, [this, id](json card) -> Result<json> {
           // Refers into the callback's own copy of the card, which lives until the answer is
           // built.
           const json& details = DetailsOf(card);
           return json{{"id", id},
                       {"title", card["item"].value("title", json())},
                       {"timed", time::IsTimedTask(details)},
                       {"rows", tasks::MissedRows(details, Now(), DeviceZone())}};
         }));
  };
  ops["tasks.occurrences"] = [this](const json& args, Engine::Reply reply) {
    Card(StringArg(args, "id"), Then(reply, [this](json card) -> Result<json> {
           const json& details = DetailsOf(card);
           return json{{"timed", time::IsTimedTask(details)},
                       {"rows", tasks::OccurrenceRows(details, Now(), DeviceZone())}};
         }));
  };
  ops["tasks.setOccurrences"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    const std::string status = StatusArg(args);
    // The set drops repeated days and orders the rest: 09, 08, 09 of one month become 08, 09.
    std::set<std::string> days;
    for (const std::string& day : StringListArg(args, "dates")) {
      if (!time::ParseDay(day)) throw BadArg{"dates"};
      days.insert(day);
    }
    // Also catches an absent or null `dates`, which reads as an empty list.
    if (days.empty()) throw BadArg{"dates"};
    Card(id, [this, id, status, days, reply](Result<json> card) {
      if (!card.ok()) return reply(card.status());
      // All days go in one call under one expected version; separate calls would each need the
      // version the previous one left.
      Call("set_task_occurrences",
           tasks::OccurrenceArgs(id, VersionOf(*card), DetailsOf(*card), days, status, Now(),
                                 DeviceZone()),
           Then(reply, [](json v) -> Result<json> {
             return json{{"version", std::move(v)}};
           }));
    });
  };
  ops["tasks.move"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    const std::string date = DayArg(args, "date");
    const std::string to = StringArg(args, "to");
    Card(id, [this, id, date, to, reply](Result<json> card) {
      if (!card.ok()) return reply(card.status());
      const bool timed = time::IsTimedTask(DetailsOf(*card));
      const auto moment = time::ParseInstant(to);
      // What `to` must be depends on the stored task, an instant for a timed one and a day
      // otherwise, so it can be checked only here. The failure is replied, not thrown, because the
      // handler may have returned already.
      if (timed ? !moment : !time::ParseDay(to)) return reply(Status("BAD_ARG", "to"));
      Call("move_task_occurrence",
           {{"p_item", id},
            {"p_expected_version", VersionOf(*card)},
            {"p_original_date", date},
            {"p_due_date", timed ? json() : json(to)},
            {"p_due_at", timed ? json(time::FormatInstant(*moment)) : json()}},
           Then(reply, [](json v) -> Result<json> {
             return json{{"version", std::move(v)}};
           }));
    });
  };
  ops["tasks.reset"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    const std::string date = DayArg(args, "date");
    Card(id, [this, id, date, reply](Result<json> card) {
      if (!card.ok()) return reply(card.status());
      // Takes the same original day that `tasks.move` sends, so the caller passes that day and not
      // the one the occurrence was moved to.
      Call("restore_task_occurrence",
           {{"p_item", id}, {"p_expected_version", VersionOf(*card)}, {"p_original_date", date}},
           Then(reply, [](json v) -> Result<json> {
             return json{{"version", std::move(v)}};
           }));
    });
  };
}

}  // namespace korvalen::client
