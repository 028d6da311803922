import { beforeEach, describe, expect, it } from "vitest";
import {
  BATCH_SCENARIO_PRESETS,
  SCENARIO_STORAGE_KEYS,
  buildBatchContext,
  checkNewCustomCategory,
  getBatchScenarioPresetById,
  getLocalizedBatchScenarioPreset,
  keepPickerStateValid,
  loadScenarioChoices,
  presetsForPicker,
  toggleFavorite,
} from "@/lib/scenarios";
import type { CustomScenarioCategory } from "@/lib/scenarios";

const category = (id: string, label: string, scenarioIds: string[] = []): CustomScenarioCategory => ({
  id,
  label,
  scenarioIds,
});

describe("presets and the context text", () => {
  it("holds 19 presets with unique ids, five keywords each and German texts for every one", () => {
    expect(BATCH_SCENARIO_PRESETS).toHaveLength(19);
    expect(new Set(BATCH_SCENARIO_PRESETS.map((preset) => preset.id)).size).toBe(19);
    for (const preset of BATCH_SCENARIO_PRESETS) {
      const german = getLocalizedBatchScenarioPreset(preset, "de");
      expect(preset.keywords).toHaveLength(5);
      expect(german.keywords).toHaveLength(5);
      expect(german.description).not.toBe(preset.description);
      expect([german.id, german.category, german.sceneType]).toEqual([preset.id, preset.category, preset.sceneType]);
    }
  });

  it("builds the English context of golden_hour_couples, whatever the display language", () => {
    const preset = getBatchScenarioPresetById("golden_hour_couples")!;
    expect(buildBatchContext(preset)).toBe(
      "Golden hour couple portraits. Scene type: golden_hour. Keywords: golden hour, sunset, couple, backlit, warm. Backlit warm portraits around sunset with soft contrast and romantic skin tones.",
    );
    expect(getLocalizedBatchScenarioPreset(preset, "de").label).toBe("Golden-Hour Paarportraits");
  });
});

describe("creating a custom category", () => {
  const existing = [category("custom:1", "Standesamt Winter")];
  const forty = "x".repeat(40);
  // [typed text, expected label or error]
  const cases: [string, string][] = [
    [`  Luxury   indoor\t set  `, "Luxury indoor set"],
    [forty, forty],
    [` ${forty} `, forty],
    [`${forty}y`, "tooLong"],
    ["   ", "empty"],
    ["", "empty"],
    ["standesamt WINTER", "duplicate"],
    ["  Standesamt   Winter ", "duplicate"],
    ["Standesamt Wínter", "Standesamt Wínter"],
  ];
  it.each(cases)("%j gives %j", (text, expected) => {
    const result = checkNewCustomCategory(text, existing);
    expect("error" in result ? result.error : result.label).toBe(expected);
  });
});

describe("what a picker shows", () => {
  const state = { filter: "all", favorites: ["sparkler_exit_night", "bridal_suite_prep"], categories: [] };

  it("puts the selection first, then favourites, then the rest by localised label", () => {
    const ids = presetsForPicker(state, "reception_candlelight", "en").map((preset) => preset.id);
    expect(ids.slice(0, 3)).toEqual(["reception_candlelight", "bridal_suite_prep", "sparkler_exit_night"]);
    expect(ids).toHaveLength(19);
    const rest = ids.slice(3).map((id) => getBatchScenarioPresetById(id)!.label);
    expect(rest).toEqual([...rest].sort((a, b) => a.localeCompare(b)));
    // German labels order the rest differently.
    const german = presetsForPicker(state, "reception_candlelight", "de").slice(3);
    const germanLabels = german.map((preset) => getLocalizedBatchScenarioPreset(preset, "de").label);
    expect(germanLabels).toEqual([...germanLabels].sort((a, b) => a.localeCompare(b)));
  });

  it("never adds the selection when the filter leaves it out", () => {
    const party = presetsForPicker({ ...state, filter: "party" }, "golden_hour_couples", "en").map((p) => p.id);
    expect(party).toEqual(["sparkler_exit_night", "afterparty_club_mix", "dancefloor_direct_flash"]);
    expect(presetsForPicker({ ...state, filter: "favorites", favorites: [] }, "golden_hour_couples", "en")).toEqual([]);
  });

  it("shows a custom category's presets, ignoring ids that name none", () => {
    const custom = category("custom:a", "Mine", ["no_such_preset", "ceremony_indoor_dim"]);
    const shown = presetsForPicker({ ...state, filter: "custom:a", categories: [custom] }, "golden_hour_couples", "en");
    expect(shown.map((preset) => preset.id)).toEqual(["ceremony_indoor_dim"]);
  });

  it("toggles favourites: new ones go first, removing drops every copy", () => {
    expect(toggleFavorite(["a", "b"], "c")).toEqual(["c", "a", "b"]);
    expect(toggleFavorite(["a", "b", "a"], "a")).toEqual(["b"]);
  });
});

describe("keeping filter and assignment valid", () => {
  const cases: [string, Parameters<typeof keepPickerStateValid>[0], { filter: string; assignmentId: string }][] = [
    [
      "no categories left: custom filter resets, assignment clears",
      { favorites: [], categories: [], filter: "custom:gone", assignmentId: "custom:gone" },
      { filter: "all", assignmentId: "" },
    ],
    [
      "no categories: a built-in filter stays",
      { favorites: [], categories: [], filter: "party", assignmentId: "" },
      { filter: "party", assignmentId: "" },
    ],
    [
      "assignment to a deleted category moves to the first",
      {
        favorites: [],
        categories: [category("custom:a", "A"), category("custom:b", "B")],
        filter: "custom:b",
        assignmentId: "custom:x",
      },
      { filter: "custom:b", assignmentId: "custom:a" },
    ],
    [
      "an unknown filter becomes all",
      { favorites: [], categories: [category("custom:a", "A")], filter: "custom:x", assignmentId: "custom:a" },
      { filter: "all", assignmentId: "custom:a" },
    ],
  ];
  it.each(cases)("%s", (_name, state, expected) => {
    const { filter, assignmentId } = keepPickerStateValid(state);
    expect({ filter, assignmentId }).toEqual(expected);
  });
});

describe("loading the stored choices", () => {
  beforeEach(() => window.localStorage.clear());
  const put = (values: Partial<Record<keyof typeof SCENARIO_STORAGE_KEYS, string>>) => {
    for (const [name, value] of Object.entries(values)) {
      window.localStorage.setItem(SCENARIO_STORAGE_KEYS[name as keyof typeof SCENARIO_STORAGE_KEYS], value!);
    }
  };

  it("starts from the defaults with nothing stored", () => {
    expect(loadScenarioChoices(window.localStorage)).toEqual({
      favorites: [],
      categories: [],
      filter: "all",
      assignmentId: "",
      selectedBatchId: "golden_hour_couples",
    });
  });

  it("removes text that is not JSON and ignores JSON of the wrong shape", () => {
    put({ favorites: "[not json", categories: "{}" });
    const loaded = loadScenarioChoices(window.localStorage);
    expect([loaded.favorites, loaded.categories]).toEqual([[], []]);
    expect(window.localStorage.getItem(SCENARIO_STORAGE_KEYS.favorites)).toBeNull();
    expect(window.localStorage.getItem(SCENARIO_STORAGE_KEYS.categories)).toBe("{}");
  });

  it("keeps only well-formed entries and sorts the categories by label", () => {
    put({
      favorites: JSON.stringify(["golden_hour_couples", 7, null, "retired_preset"]),
      categories: JSON.stringify([
        { id: "custom:z", label: "Zeremonie", scenarioIds: ["ceremony_indoor_dim", 3], extra: true },
        { id: "custom:bad", label: "No list" },
        "nonsense",
        { id: "custom:a", label: "Abend", scenarioIds: [] },
      ]),
      selectedBatch: "ceremony_indoor_dim",
      filter: "custom:z",
      assignment: "custom:bad",
    });
    expect(loadScenarioChoices(window.localStorage)).toEqual({
      favorites: ["golden_hour_couples", "retired_preset"],
      categories: [
        { id: "custom:a", label: "Abend", scenarioIds: [] },
        { id: "custom:z", label: "Zeremonie", scenarioIds: ["ceremony_indoor_dim"] },
      ],
      filter: "custom:z",
      assignmentId: "custom:a",
      selectedBatchId: "ceremony_indoor_dim",
    });
  });

  it("replaces a selection or filter that names nothing", () => {
    put({ selectedBatch: "retired_preset", filter: "custom:gone" });
    const loaded = loadScenarioChoices(window.localStorage);
    expect([loaded.selectedBatchId, loaded.filter]).toEqual(["golden_hour_couples", "all"]);
  });
});
