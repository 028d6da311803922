// The scenario presets of wedding photography that a batch or a style reference is filed under,
// the labels around them, and the pure rules of the picker (filtering, ordering, favourites,
// custom categories and what is kept in local storage).

import { pickTexts, textLocale } from "./i18n";

export const BATCH_SCENARIO_CATEGORIES = [
  "getting_ready",
  "ceremony",
  "portraits",
  "reception",
  "party",
  "coverage",
] as const;
export type BatchScenarioCategory = (typeof BATCH_SCENARIO_CATEGORIES)[number];

export const SCENE_TYPES = [
  "getting_ready",
  "ceremony",
  "golden_hour",
  "dancefloor",
  "portrait",
  "reception",
  "mixed",
] as const;
export type SceneType = (typeof SCENE_TYPES)[number];

export type BatchScenarioPreset = {
  id: string;
  label: string;
  shortLabel: string;
  category: BatchScenarioCategory;
  sceneType: SceneType;
  description: string;
  keywords: readonly string[];
};

type LocalizedPresetTexts = Pick<BatchScenarioPreset, "label" | "shortLabel" | "description" | "keywords">;

export const MAX_BATCH_IMAGES = 100;

export const OUTPUT_POLICY = {
  raw: ["xmp_sidecar"],
  jpeg: ["xmp_sidecar", "jpeg_export"],
} as const satisfies Record<"raw" | "jpeg", readonly ("xmp_sidecar" | "jpeg_export")[]>;

export const PLATFORM_SERVICES = ["supabase", "vercel", "cloudflare"] as const;

export const BATCH_SCENARIO_PRESETS: readonly BatchScenarioPreset[] = [
  {
    id: "bridal_suite_prep",
    label: "Bridal suite getting ready",
    shortLabel: "Bridal prep",
    category: "getting_ready",
    sceneType: "getting_ready",
    description: "Soft indoor prep, robe moments, makeup touches, and calm documentary coverage before the ceremony.",
    keywords: ["bridal prep", "soft window light", "makeup", "robe", "details"],
  },
  {
    id: "groom_prep_editorial",
    label: "Groom prep editorial",
    shortLabel: "Groom prep",
    category: "getting_ready",
    sceneType: "getting_ready",
    description: "Clean prep coverage for the groom, suit details, ties, watch shots, and darker interiors.",
    keywords: ["groom prep", "editorial", "suit", "details", "indoor"],
  },
  {
    id: "flatlay_detail_story",
    label: "Flatlay and detail story",
    shortLabel: "Flatlay details",
    category: "getting_ready",
    sceneType: "getting_ready",
    description: "Rings, stationery, perfume, florals, shoes, and styled tabletop detail arrangements.",
    keywords: ["flatlay", "rings", "stationery", "details", "styling"],
  },
  {
    id: "first_look_emotional",
    label: "First look emotional coverage",
    shortLabel: "First look",
    category: "ceremony",
    sceneType: "portrait",
    description: "Emotional first look coverage with shifting light, fast expressions, and natural skin tones.",
    keywords: ["first look", "emotion", "portrait", "natural light", "reaction"],
  },
  {
    id: "ceremony_outdoor_bright",
    label: "Outdoor ceremony bright daylight",
    shortLabel: "Outdoor ceremony",
    category: "ceremony",
    sceneType: "ceremony",
    description: "Open-air ceremonies with harsh daylight contrast, white dresses, and preserving highlight detail.",
    keywords: ["ceremony", "outdoor", "daylight", "aisle", "highlight control"],
  },
  {
    id: "ceremony_indoor_dim",
    label: "Indoor ceremony dim light",
    shortLabel: "Indoor ceremony",
    category: "ceremony",
    sceneType: "ceremony",
    description: "Churches or dark ceremony rooms with mixed color temperatures and restrained contrast.",
    keywords: ["ceremony", "indoor", "church", "mixed light", "dim"],
  },
  {
    id: "family_formals_classic",
    label: "Family formals classic",
    shortLabel: "Family formals",
    category: "ceremony",
    sceneType: "portrait",
    description: "Balanced group portraits with clean skin tones, moderate contrast, and reliable whites.",
    keywords: ["family", "formals", "group portraits", "balanced", "clean color"],
  },
  {
    id: "bridal_party_energy",
    label: "Bridal party high-energy portraits",
    shortLabel: "Bridal party",
    category: "portraits",
    sceneType: "portrait",
    description: "Lively group portraits, movement, laughter, and punchier color without oversaturation.",
    keywords: ["bridal party", "group", "movement", "energy", "portraits"],
  },
  {
    id: "golden_hour_couples",
    label: "Golden hour couple portraits",
    shortLabel: "Golden hour",
    category: "portraits",
    sceneType: "golden_hour",
    description: "Backlit warm portraits around sunset with soft contrast and romantic skin tones.",
    keywords: ["golden hour", "sunset", "couple", "backlit", "warm"],
  },
  {
    id: "blue_hour_romance",
    label: "Blue hour romantic portraits",
    shortLabel: "Blue hour",
    category: "portraits",
    sceneType: "portrait",
    description: "Late-evening couple portraits with cooler ambience, city glow, and elegant contrast.",
    keywords: ["blue hour", "romantic", "cool tones", "city lights", "portraits"],
  },
  {
    id: "rainy_day_portraits",
    label: "Rainy day portraits",
    shortLabel: "Rainy day",
    category: "portraits",
    sceneType: "portrait",
    description: "Overcast or rainy scenes with muted light, umbrellas, texture, and subtle mood.",
    keywords: ["rain", "overcast", "portrait", "umbrella", "moody"],
  },
  {
    id: "editorial_black_tie",
    label: "Editorial black tie portraits",
    shortLabel: "Black tie",
    category: "portraits",
    sceneType: "portrait",
    description: "Luxury portrait coverage with crisp blacks, polished whites, and elevated editorial contrast.",
    keywords: ["editorial", "black tie", "luxury", "portrait", "polished"],
  },
  {
    id: "reception_daylight_room",
    label: "Reception daylight room",
    shortLabel: "Daylight reception",
    category: "reception",
    sceneType: "reception",
    description: "Reception spaces with natural light, table decor, and speeches before sunset.",
    keywords: ["reception", "daylight", "decor", "tables", "clean"],
  },
  {
    id: "reception_candlelight",
    label: "Reception candlelight ambience",
    shortLabel: "Candlelight",
    category: "reception",
    sceneType: "reception",
    description: "Warm candlelit reception scenes with amber highlights and careful skin-tone preservation.",
    keywords: ["reception", "candlelight", "warm", "ambience", "low light"],
  },
  {
    id: "speech_toasts_documentary",
    label: "Speech and toasts documentary",
    shortLabel: "Speeches",
    category: "reception",
    sceneType: "reception",
    description: "Documentary coverage of toasts, reactions, and mixed spot lighting in reception rooms.",
    keywords: ["speeches", "toasts", "documentary", "reactions", "mixed light"],
  },
  {
    id: "dancefloor_direct_flash",
    label: "Dancefloor direct flash",
    shortLabel: "Dancefloor",
    category: "party",
    sceneType: "dancefloor",
    description: "High-energy dancefloor coverage with flash, deep shadows, movement, and vivid color accents.",
    keywords: ["dancefloor", "flash", "party", "movement", "night"],
  },
  {
    id: "afterparty_club_mix",
    label: "Afterparty club mix",
    shortLabel: "Afterparty",
    category: "party",
    sceneType: "dancefloor",
    description: "Late-night party scenes with colored LEDs, strong contrast, and bold but controlled saturation.",
    keywords: ["afterparty", "club", "led", "night", "bold color"],
  },
  {
    id: "sparkler_exit_night",
    label: "Sparkler exit at night",
    shortLabel: "Sparkler exit",
    category: "party",
    sceneType: "dancefloor",
    description: "Night exits with sparklers, rim light, deep shadows, and preserving highlights around flames.",
    keywords: ["sparkler exit", "night", "rim light", "highlight control", "celebration"],
  },
  {
    id: "full_day_mixed_coverage",
    label: "Full-day mixed wedding coverage",
    shortLabel: "Mixed coverage",
    category: "coverage",
    sceneType: "mixed",
    description: "A safe all-round preset for mixed scenes when the selection spans multiple parts of the day.",
    keywords: ["mixed", "all-day", "wedding coverage", "balanced", "safe"],
  },
];

const GERMAN_PRESET_TEXTS: Record<string, LocalizedPresetTexts> = {
  bridal_suite_prep: {
    label: "Braut-Suite Vorbereitung",
    shortLabel: "Brautvorbereitung",
    description: "Sanfte Innenraumszenen, Roben-Momente, Make-up und ruhige dokumentarische Bilder vor der Zeremonie.",
    keywords: ["Brautvorbereitung", "Fensterlicht", "Make-up", "Robe", "Details"],
  },
  groom_prep_editorial: {
    label: "Bräutigam-Vorbereitung editorial",
    shortLabel: "Bräutigam",
    description: "Klare Vorbereitung des Bräutigams mit Anzugdetails, Krawatte, Uhr und dunkleren Innenräumen.",
    keywords: ["Bräutigam", "editorial", "Anzug", "Details", "Innenraum"],
  },
  flatlay_detail_story: {
    label: "Flatlay- und Detailstrecke",
    shortLabel: "Flatlay Details",
    description: "Ringe, Papeterie, Parfum, Blumen, Schuhe und stilisierte Detailbilder auf dem Tisch.",
    keywords: ["Flatlay", "Ringe", "Papeterie", "Details", "Styling"],
  },
  first_look_emotional: {
    label: "Emotionale First-Look-Begleitung",
    shortLabel: "First Look",
    description: "Emotionale First-Look-Szenen mit wechselndem Licht, schnellen Reaktionen und natürlichen Hauttönen.",
    keywords: ["First Look", "Emotion", "Portrait", "Available Light", "Reaktion"],
  },
  ceremony_outdoor_bright: {
    label: "Outdoor-Zeremonie bei hartem Tageslicht",
    shortLabel: "Outdoor-Zeremonie",
    description: "Offene Zeremonien mit viel Kontrast, hellen Kleidern und Fokus auf Highlight-Kontrolle.",
    keywords: ["Zeremonie", "Outdoor", "Tageslicht", "Gang", "Highlights"],
  },
  ceremony_indoor_dim: {
    label: "Indoor-Zeremonie bei wenig Licht",
    shortLabel: "Indoor-Zeremonie",
    description: "Kirchen oder dunkle Zeremonieräume mit Mischlicht und kontrollierter Kontrastführung.",
    keywords: ["Zeremonie", "Indoor", "Kirche", "Mischlicht", "Dunkel"],
  },
  family_formals_classic: {
    label: "Klassische Familienformals",
    shortLabel: "Familienbilder",
    description: "Ausgewogene Gruppenportraits mit sauberen Hauttönen, moderatem Kontrast und sicheren Weißwerten.",
    keywords: ["Familie", "Formals", "Gruppenportrait", "ausgewogen", "saubere Farben"],
  },
  bridal_party_energy: {
    label: "Brautpaar-Crew mit viel Energie",
    shortLabel: "Brautparty",
    description: "Lebendige Gruppenportraits mit Bewegung, Lachen und kräftigerem Look ohne Übersättigung.",
    keywords: ["Brautparty", "Gruppe", "Bewegung", "Energie", "Portraits"],
  },
  golden_hour_couples: {
    label: "Golden-Hour Paarportraits",
    shortLabel: "Golden Hour",
    description: "Warme Gegenlicht-Portraits zum Sonnenuntergang mit weichem Kontrast und romantischen Hauttönen.",
    keywords: ["Golden Hour", "Sonnenuntergang", "Paar", "Gegenlicht", "warm"],
  },
  blue_hour_romance: {
    label: "Blue-Hour Paarportraits",
    shortLabel: "Blue Hour",
    description: "Späte Paarportraits mit kühler Stimmung, Stadtlichtern und elegantem Kontrast.",
    keywords: ["Blue Hour", "romantisch", "kühle Töne", "City Lights", "Portraits"],
  },
  rainy_day_portraits: {
    label: "Portraits am Regentag",
    shortLabel: "Regentag",
    description: "Bedeckte oder regnerische Szenen mit weichem Licht, Schirmen, Textur und subtiler Stimmung.",
    keywords: ["Regen", "bewölkt", "Portrait", "Schirm", "mood"],
  },
  editorial_black_tie: {
    label: "Editorial Black Tie Portraits",
    shortLabel: "Black Tie",
    description: "Luxuriöse Portraits mit klaren Schwarzwerten, polierten Weißwerten und editorialem Kontrast.",
    keywords: ["editorial", "Black Tie", "luxury", "Portrait", "poliert"],
  },
  reception_daylight_room: {
    label: "Empfang bei Tageslicht",
    shortLabel: "Tageslicht-Empfang",
    description: "Empfangsräume mit Tageslicht, Tischdekoration und Reden vor Sonnenuntergang.",
    keywords: ["Empfang", "Tageslicht", "Dekor", "Tische", "clean"],
  },
  reception_candlelight: {
    label: "Empfang bei Kerzenlicht",
    shortLabel: "Kerzenlicht",
    description: "Warme Empfangsszenen mit Kerzenlicht, amberfarbenen Highlights und kontrollierten Hauttönen.",
    keywords: ["Empfang", "Kerzenlicht", "warm", "Ambiente", "Low Light"],
  },
  speech_toasts_documentary: {
    label: "Reden und Toasts dokumentarisch",
    shortLabel: "Reden",
    description: "Dokumentarische Begleitung von Reden, Reaktionen und Spot-/Mischlicht im Empfang.",
    keywords: ["Reden", "Toasts", "dokumentarisch", "Reaktionen", "Mischlicht"],
  },
  dancefloor_direct_flash: {
    label: "Tanzfläche mit Direktblitz",
    shortLabel: "Tanzfläche",
    description: "Energiegeladene Tanzflächenbilder mit Blitz, tiefen Schatten, Bewegung und kräftigen Farben.",
    keywords: ["Tanzfläche", "Blitz", "Party", "Bewegung", "Nacht"],
  },
  afterparty_club_mix: {
    label: "Afterparty im Club-Look",
    shortLabel: "Afterparty",
    description: "Späte Partyszenen mit LED-Licht, hohem Kontrast und kontrolliert satten Farben.",
    keywords: ["Afterparty", "Club", "LED", "Nacht", "starke Farben"],
  },
  sparkler_exit_night: {
    label: "Sparkler Exit bei Nacht",
    shortLabel: "Sparkler Exit",
    description: "Nacht-Exits mit Wunderkerzen, Rim Light, tiefen Schatten und Highlight-Kontrolle an den Flammen.",
    keywords: ["Sparkler Exit", "Nacht", "Rim Light", "Highlights", "Feier"],
  },
  full_day_mixed_coverage: {
    label: "Ganztagesreportage gemischt",
    shortLabel: "Gemischte Reportage",
    description: "Sichere Allround-Vorgabe für gemischte Szenen über mehrere Teile des Hochzeitstages.",
    keywords: ["gemischt", "ganzer Tag", "Reportage", "balanciert", "sicher"],
  },
};

export const DEFAULT_BATCH_SCENARIO_ID = "golden_hour_couples";
export const DEFAULT_TRAINING_SCENARIO_ID = "ceremony_outdoor_bright";

export function getBatchScenarioPresetById(id: string): BatchScenarioPreset | null {
  return BATCH_SCENARIO_PRESETS.find((preset) => preset.id === id) ?? null;
}

export function getLocalizedBatchScenarioPreset(preset: BatchScenarioPreset, locale: string): BatchScenarioPreset {
  if (locale !== "de" || !Object.hasOwn(GERMAN_PRESET_TEXTS, preset.id)) return preset;
  return { ...preset, ...GERMAN_PRESET_TEXTS[preset.id] };
}

const SCENE_TYPE_LABELS: Record<SceneType, { en: string; de: string }> = {
  getting_ready: { en: "Getting Ready", de: "Vorbereitung" },
  ceremony: { en: "Ceremony", de: "Zeremonie" },
  golden_hour: { en: "Golden Hour", de: "Golden Hour" },
  dancefloor: { en: "Dancefloor", de: "Tanzfläche" },
  portrait: { en: "Portrait", de: "Portrait" },
  reception: { en: "Reception", de: "Empfang" },
  mixed: { en: "Mixed", de: "Gemischt" },
};

export function getSceneTypeLabel(sceneType: string, locale: string): string {
  const labels = Object.hasOwn(SCENE_TYPE_LABELS, sceneType) ? SCENE_TYPE_LABELS[sceneType as SceneType] : null;
  if (!labels) return sceneType;
  return pickTexts(labels, textLocale(locale));
}

export const BUILT_IN_SCENARIO_FILTERS = ["all", "favorites", ...BATCH_SCENARIO_CATEGORIES] as const;

const FILTER_LABELS: Record<string, { en: string; de: string }> = {
  all: { en: "All", de: "Alle" },
  favorites: { en: "Favorites", de: "Favoriten" },
  getting_ready: SCENE_TYPE_LABELS.getting_ready,
  ceremony: SCENE_TYPE_LABELS.ceremony,
  portraits: { en: "Portraits", de: "Portraits" },
  reception: SCENE_TYPE_LABELS.reception,
  party: { en: "Party", de: "Party" },
  coverage: { en: "Coverage", de: "Reportage" },
};

export function isBuiltInScenarioFilter(value: string): boolean {
  return (BUILT_IN_SCENARIO_FILTERS as readonly string[]).includes(value);
}

/** The label of a built-in filter value; any other value is returned as it is. */
export function getScenarioFilterLabel(filter: string, locale: string): string {
  const labels = Object.hasOwn(FILTER_LABELS, filter) ? FILTER_LABELS[filter] : null;
  if (!labels) return filter;
  return pickTexts(labels, textLocale(locale));
}

/** The English context text sent with a batch; the same preset always gives the same text. */
export function buildBatchContext(preset: BatchScenarioPreset): string {
  return `${preset.label}. Scene type: ${preset.sceneType}. Keywords: ${preset.keywords.join(", ")}. ${preset.description}`;
}

// ---------------------------------------------------------------------------------------------
// Custom categories

export type CustomScenarioCategory = { id: string; label: string; scenarioIds: string[] };

export const MAX_CUSTOM_CATEGORY_LABEL_LENGTH = 40;

export type CategoryCreateError = "empty" | "tooLong" | "duplicate";

export function normalizeCustomCategoryLabel(text: string): string {
  return text.trim().replace(/\s+/g, " ");
}

// Case is ignored, accents and other marks are not.
function sameCategoryLabel(a: string, b: string): boolean {
  return a.localeCompare(b, undefined, { sensitivity: "accent" }) === 0;
}

export function sortCustomCategories(categories: readonly CustomScenarioCategory[]): CustomScenarioCategory[] {
  return [...categories].sort((a, b) => a.label.localeCompare(b.label));
}

/** The normalised label of a new category, or why it cannot be created. */
export function checkNewCustomCategory(
  text: string,
  categories: readonly CustomScenarioCategory[],
): { label: string } | { error: CategoryCreateError } {
  const label = normalizeCustomCategoryLabel(text);
  if (label.length === 0) return { error: "empty" };
  if (label.length > MAX_CUSTOM_CATEGORY_LABEL_LENGTH) return { error: "tooLong" };
  if (categories.some((category) => sameCategoryLabel(category.label, label))) return { error: "duplicate" };
  return { label };
}

export function newCustomCategoryId(): string {
  return `custom:${crypto.randomUUID()}`;
}

// ---------------------------------------------------------------------------------------------
// Picker state shared by both pickers

export type ScenarioPickerState = {
  favorites: string[];
  filter: string;
  categories: CustomScenarioCategory[];
  assignmentId: string;
};

export function toggleFavorite(favorites: readonly string[], id: string): string[] {
  if (favorites.includes(id)) return favorites.filter((entry) => entry !== id);
  return [id, ...favorites];
}

/** Corrects the filter and the assignment after the categories, the filter or the assignment changed. */
export function keepPickerStateValid(state: ScenarioPickerState): ScenarioPickerState {
  if (state.categories.length === 0) {
    return { ...state, filter: isBuiltInScenarioFilter(state.filter) ? state.filter : "all", assignmentId: "" };
  }
  const exists = (id: string) => state.categories.some((category) => category.id === id);
  return {
    ...state,
    assignmentId: exists(state.assignmentId) ? state.assignmentId : state.categories[0].id,
    filter: isBuiltInScenarioFilter(state.filter) || exists(state.filter) ? state.filter : "all",
  };
}

/** The presets a picker shows: those passing the filter, its selection first, favourites next, then by label. */
export function presetsForPicker(
  state: Pick<ScenarioPickerState, "filter" | "favorites" | "categories">,
  selectedId: string,
  locale: string,
): BatchScenarioPreset[] {
  const custom = state.categories.find((category) => category.id === state.filter);
  const passes = (preset: BatchScenarioPreset) => {
    if (state.filter === "all") return true;
    if (state.filter === "favorites") return state.favorites.includes(preset.id);
    if (custom) return custom.scenarioIds.includes(preset.id);
    return preset.category === state.filter;
  };
  const label = (preset: BatchScenarioPreset) => getLocalizedBatchScenarioPreset(preset, locale).label;
  const rank = (preset: BatchScenarioPreset) =>
    preset.id === selectedId ? 0 : state.favorites.includes(preset.id) ? 1 : 2;
  return BATCH_SCENARIO_PRESETS.filter(passes).sort((a, b) => rank(a) - rank(b) || label(a).localeCompare(label(b)));
}

/** The selected preset of a picker, falling back to its default and then to the first preset. */
export function resolveSelectedPreset(selectedId: string, defaultId: string): BatchScenarioPreset {
  return getBatchScenarioPresetById(selectedId) ?? getBatchScenarioPresetById(defaultId) ?? BATCH_SCENARIO_PRESETS[0];
}

// ---------------------------------------------------------------------------------------------
// Local storage

export const SCENARIO_STORAGE_KEYS = {
  favorites: "zarvo.batchScenarioFavorites",
  selectedBatch: "zarvo.selectedBatchScenario",
  filter: "zarvo.batchScenarioFilter",
  categories: "zarvo.customBatchScenarioCategories",
  assignment: "zarvo.customBatchScenarioAssignment",
} as const;

type StorageLike = Pick<Storage, "getItem" | "setItem" | "removeItem">;

// A stored JSON array, or null when the key holds nothing usable; text that is not JSON at all is removed.
function readStoredArray(storage: StorageLike, key: string): unknown[] | null {
  const text = storage.getItem(key);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    storage.removeItem(key);
    return null;
  }
  return Array.isArray(value) ? value : null;
}

const isText = (value: unknown): value is string => typeof value === "string";

function readCategory(value: unknown): CustomScenarioCategory | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (!isText(record.id) || !isText(record.label) || !Array.isArray(record.scenarioIds)) return null;
  return { id: record.id, label: record.label, scenarioIds: record.scenarioIds.filter(isText) };
}

export type StoredScenarioChoices = ScenarioPickerState & { selectedBatchId: string };

/** Reads the five stored values once, dropping or correcting whatever does not fit. */
export function loadScenarioChoices(storage: StorageLike): StoredScenarioChoices {
  const favorites = (readStoredArray(storage, SCENARIO_STORAGE_KEYS.favorites) ?? []).filter(isText);
  const categories = sortCustomCategories(
    (readStoredArray(storage, SCENARIO_STORAGE_KEYS.categories) ?? [])
      .map(readCategory)
      .filter((category): category is CustomScenarioCategory => category !== null),
  );
  const categoryExists = (id: string | null) => id !== null && categories.some((category) => category.id === id);

  const storedSelection = storage.getItem(SCENARIO_STORAGE_KEYS.selectedBatch);
  const selectedBatchId =
    storedSelection !== null && getBatchScenarioPresetById(storedSelection)
      ? storedSelection
      : DEFAULT_BATCH_SCENARIO_ID;
  const storedFilter = storage.getItem(SCENARIO_STORAGE_KEYS.filter);
  const filter =
    storedFilter !== null && (isBuiltInScenarioFilter(storedFilter) || categoryExists(storedFilter))
      ? storedFilter
      : "all";
  const storedAssignment = storage.getItem(SCENARIO_STORAGE_KEYS.assignment);
  const assignmentId = categoryExists(storedAssignment) ? (storedAssignment as string) : (categories[0]?.id ?? "");
  return { favorites, categories, filter, assignmentId, selectedBatchId };
}

export function storeFavorites(storage: StorageLike, favorites: readonly string[]): void {
  storage.setItem(SCENARIO_STORAGE_KEYS.favorites, JSON.stringify(favorites));
}

export function storeSelectedBatchScenario(storage: StorageLike, id: string): void {
  storage.setItem(SCENARIO_STORAGE_KEYS.selectedBatch, id);
}

export function storeScenarioFilter(storage: StorageLike, filter: string): void {
  storage.setItem(SCENARIO_STORAGE_KEYS.filter, filter);
}

export function storeCustomCategories(storage: StorageLike, categories: readonly CustomScenarioCategory[]): void {
  const records = categories.map(({ id, label, scenarioIds }) => ({ id, label, scenarioIds }));
  storage.setItem(SCENARIO_STORAGE_KEYS.categories, JSON.stringify(records));
}

export function storeCategoryAssignment(storage: StorageLike, assignmentId: string): void {
  if (assignmentId === "") storage.removeItem(SCENARIO_STORAGE_KEYS.assignment);
  else storage.setItem(SCENARIO_STORAGE_KEYS.assignment, assignmentId);
}
