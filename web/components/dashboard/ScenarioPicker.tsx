"use client";

import { useI18n } from "@/components/I18nProvider";
import {
  BUILT_IN_SCENARIO_FILTERS,
  buildBatchContext,
  getBatchScenarioPresetById,
  getLocalizedBatchScenarioPreset,
  getSceneTypeLabel,
  getScenarioFilterLabel,
  presetsForPicker,
} from "@/lib/scenarios";
import type { BatchScenarioPreset } from "@/lib/scenarios";
import type { ScenarioChoices } from "./useScenarioChoices";
import { pickTexts } from "@/lib/i18n";

export const SCENARIO_PICKER_TEXTS = {
  de: {
    trainingScenarioTitle: "Trainings-Szenario",
    trainingScenarioBody: "Training nutzt dieselben Kategorien und Szenario-Presets wie der Batch-Flow.",
    batchScenarioTitle: "Batch-Szenario",
    batchScenarioBody: "Wähle ein praxisnahes Fotografen-Szenario statt freier Texteingaben.",
    categoryLabel: "Kategorie",
    categoryHint: "Wähle zuerst eine Kategorie und danach das passende Szenario.",
    builtInCategories: "Standardkategorien",
    customCategories: "Eigene Kategorien",
    customCategoriesTitle: "Eigene Kategorien",
    customCategoriesBody: "Lege eigene Sammlungen an und gruppiere passende Szenarien für wiederkehrende Jobs.",
    customCategoryPlaceholder: "Zum Beispiel Standesamt Winter / Luxury Indoor",
    createCustomCategory: "Kategorie anlegen",
    customCategoryAssignmentLabel: "Szenarien zu eigener Kategorie zuordnen",
    customCategoryAssignmentHint: "Wähle eine eigene Kategorie und füge Szenarien direkt aus den Karten hinzu.",
    noCustomCategories: "Noch keine eigenen Kategorien. Lege zuerst eine an.",
    noScenariosInCustomCategory: "In dieser eigenen Kategorie sind noch keine Szenarien gespeichert.",
    noScenariosInCategory: "In dieser Kategorie sind aktuell keine Szenarien verfügbar.",
    customCategoryCount: (value: string | number) => `${value} Szenarien`,
    customCategoryCreateEmpty: "Bitte gib zuerst einen Kategorienamen ein.",
    customCategoryCreateDuplicate: "Diese eigene Kategorie existiert bereits.",
    customCategoryCreateTooLong: "Der Kategoriename ist zu lang. Bitte bleibe unter 40 Zeichen.",
    deleteCustomCategory: (value: string | number) => `${value} löschen`,
    addScenarioToCustomCategory: (value: string | number) => `Zu ${value} hinzufügen`,
    removeScenarioFromCustomCategory: (value: string | number) => `Aus ${value} entfernen`,
    assignToCategory: "Zur Kategorie",
    removeFromCategory: "Aus Kategorie",
    assignedCategories: "Eigene Kategorien",
    favorites: "Favoriten",
    noFavorites: "Noch keine Favoriten. Markiere deine am häufigsten genutzten Presets, damit sie hier fix bleiben.",
    removeFavorite: (value: string | number) => `${value} aus Favoriten entfernen`,
    addFavorite: (value: string | number) => `${value} zu Favoriten hinzufügen`,
    selectedScenario: "Ausgewähltes Szenario",
    gptContext: (value: string | number) => `GPT-Kontext: ${value}`,
  },
  en: {
    trainingScenarioTitle: "Training scenario",
    trainingScenarioBody: "Training uses the same categories and scenario presets as the batch flow.",
    batchScenarioTitle: "Batch scenario",
    batchScenarioBody: "Choose a photographer-ready scenario instead of typing free-form instructions.",
    categoryLabel: "Category",
    categoryHint: "Choose a category first, then pick the scenario that fits the set.",
    builtInCategories: "Built-in categories",
    customCategories: "Custom categories",
    customCategoriesTitle: "Custom categories",
    customCategoriesBody: "Create your own collections and group fitting scenarios for recurring jobs.",
    customCategoryPlaceholder: "For example civil ceremony winter / luxury indoor",
    createCustomCategory: "Create category",
    customCategoryAssignmentLabel: "Assign scenarios to a custom category",
    customCategoryAssignmentHint: "Pick one custom category and add matching scenarios right from the cards.",
    noCustomCategories: "No custom categories yet. Create one first.",
    noScenariosInCustomCategory: "This custom category does not contain any scenarios yet.",
    noScenariosInCategory: "There are no scenarios available in this category right now.",
    customCategoryCount: (value: string | number) => `${value} scenarios`,
    customCategoryCreateEmpty: "Enter a category name first.",
    customCategoryCreateDuplicate: "This custom category already exists.",
    customCategoryCreateTooLong: "The category name is too long. Please stay under 40 characters.",
    deleteCustomCategory: (value: string | number) => `Delete ${value}`,
    addScenarioToCustomCategory: (value: string | number) => `Add to ${value}`,
    removeScenarioFromCustomCategory: (value: string | number) => `Remove from ${value}`,
    assignToCategory: "Add to category",
    removeFromCategory: "Remove from category",
    assignedCategories: "Custom categories",
    favorites: "Favorites",
    noFavorites: "No favorite scenarios yet. Star the presets you use most often and they will stay pinned here.",
    removeFavorite: (value: string | number) => `Remove ${value} from favorites`,
    addFavorite: (value: string | number) => `Add ${value} to favorites`,
    selectedScenario: "Selected scenario",
    gptContext: (value: string | number) => `GPT context: ${value}`,
  },
};

type PickerTexts = (typeof SCENARIO_PICKER_TEXTS)["en"];

const CREATE_ERRORS = {
  empty: "customCategoryCreateEmpty",
  tooLong: "customCategoryCreateTooLong",
  duplicate: "customCategoryCreateDuplicate",
} as const;

function CustomCategoryManager({ choices, texts }: { choices: ScenarioChoices; texts: PickerTexts }) {
  const { picker } = choices;
  return (
    <div className="zarvo-subcard zarvo-stack">
      <strong>{texts.customCategoriesTitle}</strong>
      <p className="zarvo-muted">{texts.customCategoriesBody}</p>
      <div className="zarvo-inline-form">
        <input
          className="zarvo-input"
          type="text"
          placeholder={texts.customCategoryPlaceholder}
          value={choices.createText}
          onChange={(event) => choices.setCreateText(event.target.value)}
        />
        <button className="zarvo-button secondary" type="button" onClick={choices.createCategory}>
          {texts.createCustomCategory}
        </button>
      </div>
      {choices.createError ? (
        <p className="zarvo-message is-error" role="alert">
          {texts[CREATE_ERRORS[choices.createError]]}
        </p>
      ) : null}
      {picker.categories.length === 0 ? (
        <p className="zarvo-muted">{texts.noCustomCategories}</p>
      ) : (
        <>
          <div className="zarvo-actions">
            {picker.categories.map((category) => (
              <span className="zarvo-custom-category" key={category.id}>
                <button
                  className={`zarvo-chip-button${picker.filter === category.id ? " is-active" : ""}`}
                  type="button"
                  onClick={() => choices.focusCategory(category.id)}
                >
                  {category.label}
                </button>
                <span className="zarvo-custom-category-tail">
                  <span className="zarvo-muted">{texts.customCategoryCount(category.scenarioIds.length)}</span>
                  <button
                    className="zarvo-chip-button"
                    type="button"
                    aria-label={texts.deleteCustomCategory(category.label)}
                    onClick={() => choices.deleteCategory(category.id)}
                  >
                    ×
                  </button>
                </span>
              </span>
            ))}
          </div>
          <label className="zarvo-label">
            {texts.customCategoryAssignmentLabel}
            <select
              className="zarvo-input"
              value={picker.assignmentId}
              onChange={(event) => choices.setAssignment(event.target.value)}
            >
              {picker.categories.map((category) => (
                <option key={category.id} value={category.id}>
                  {category.label}
                </option>
              ))}
            </select>
          </label>
          <p className="zarvo-muted">{texts.customCategoryAssignmentHint}</p>
        </>
      )}
    </div>
  );
}

function ScenarioCard({
  preset,
  selected,
  choices,
  texts,
  onChoose,
}: {
  preset: BatchScenarioPreset;
  selected: boolean;
  choices: ScenarioChoices;
  texts: PickerTexts;
  onChoose: (id: string) => void;
}) {
  const { locale } = useI18n();
  const { picker } = choices;
  const localized = getLocalizedBatchScenarioPreset(preset, locale);
  const favorite = picker.favorites.includes(preset.id);
  const memberOf = picker.categories.filter((category) => category.scenarioIds.includes(preset.id));
  const assignment = picker.categories.find((category) => category.id === picker.assignmentId);
  const inAssignment = assignment?.scenarioIds.includes(preset.id) ?? false;
  // The card's text chooses the preset and the star and the assignment button act on their own;
  // they are siblings, not controls inside another one, so each keeps its own name and focus.
  return (
    <div className={`zarvo-subcard zarvo-scenario-card${selected ? " is-selected" : ""}`} data-scenario-id={preset.id}>
      <button
        className="zarvo-scenario-choose"
        type="button"
        aria-pressed={selected}
        onClick={() => onChoose(preset.id)}
      >
        <strong className="zarvo-scenario-label">{localized.label}</strong>
        <span className="zarvo-home-chip zarvo-scenario-scene">{getSceneTypeLabel(preset.sceneType, locale)}</span>
        <span className="zarvo-muted zarvo-scenario-description">{localized.description}</span>
        {memberOf.length > 0 ? (
          <span className="zarvo-stack">
            <span className="zarvo-muted">{texts.assignedCategories}</span>
            <span className="zarvo-actions">
              {memberOf.map((category) => (
                <span className="zarvo-home-chip" key={category.id}>
                  {category.label}
                </span>
              ))}
            </span>
          </span>
        ) : null}
        <span className="zarvo-actions">
          {localized.keywords.map((keyword) => (
            <span className="zarvo-home-chip" key={keyword}>
              {keyword}
            </span>
          ))}
        </span>
      </button>
      <button
        className={`zarvo-scenario-star${favorite ? " is-favorite" : ""}`}
        type="button"
        aria-label={favorite ? texts.removeFavorite(localized.label) : texts.addFavorite(localized.label)}
        onClick={() => choices.toggleFavorite(preset.id)}
      >
        {favorite ? "★" : "☆"}
      </button>
      {assignment ? (
        <div className="zarvo-actions zarvo-scenario-assign">
          <button
            className={`zarvo-chip-button${inAssignment ? " is-active" : ""}`}
            type="button"
            onClick={() => choices.toggleAssignment(preset.id)}
          >
            {inAssignment ? texts.removeFromCategory : texts.assignToCategory}
          </button>
          <span className="zarvo-muted">
            {inAssignment
              ? texts.removeScenarioFromCustomCategory(assignment.label)
              : texts.addScenarioToCustomCategory(assignment.label)}
          </span>
        </div>
      ) : null}
    </div>
  );
}

/** One scenario picker; the dashboard draws two that share `choices`. */
export function ScenarioPicker({
  title,
  body,
  selected,
  onChoose,
  choices,
}: {
  title: string;
  body: string;
  selected: BatchScenarioPreset;
  onChoose: (id: string) => void;
  choices: ScenarioChoices;
}) {
  const { locale } = useI18n();
  const texts = pickTexts(SCENARIO_PICKER_TEXTS, locale);
  const { picker } = choices;
  const localizedSelected = getLocalizedBatchScenarioPreset(selected, locale);
  const shown = presetsForPicker(picker, selected.id, locale);
  const favoritePresets = picker.favorites
    .map((id) => getBatchScenarioPresetById(id))
    .filter((preset): preset is BatchScenarioPreset => preset !== null);
  const isCustomFilter = picker.categories.some((category) => category.id === picker.filter);
  const emptyMessage = isCustomFilter
    ? texts.noScenariosInCustomCategory
    : picker.filter === "favorites"
      ? texts.noFavorites
      : texts.noScenariosInCategory;

  return (
    <div className="zarvo-stack zarvo-scenario-picker">
      <div>
        <strong>{title}</strong>
        <p className="zarvo-muted">{body}</p>
      </div>
      <label className="zarvo-label">
        {texts.categoryLabel}
        <select
          className="zarvo-input"
          value={picker.filter}
          onChange={(event) => choices.setFilter(event.target.value)}
        >
          <optgroup label={texts.builtInCategories}>
            {BUILT_IN_SCENARIO_FILTERS.map((filter) => (
              <option key={filter} value={filter}>
                {getScenarioFilterLabel(filter, locale)}
              </option>
            ))}
          </optgroup>
          {picker.categories.length > 0 ? (
            <optgroup label={texts.customCategories}>
              {picker.categories.map((category) => (
                <option key={category.id} value={category.id}>
                  {category.label}
                </option>
              ))}
            </optgroup>
          ) : null}
        </select>
      </label>
      <p className="zarvo-muted">{texts.categoryHint}</p>
      <CustomCategoryManager choices={choices} texts={texts} />
      {favoritePresets.length > 0 ? (
        <div className="zarvo-stack">
          <strong>{texts.favorites}</strong>
          <div className="zarvo-actions zarvo-favorites-strip">
            {favoritePresets.map((preset) => (
              <button
                className={`zarvo-chip-button${preset.id === selected.id ? " is-active" : ""}`}
                type="button"
                key={preset.id}
                onClick={() => onChoose(preset.id)}
              >
                {getLocalizedBatchScenarioPreset(preset, locale).shortLabel}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      {shown.length === 0 ? (
        <p className="zarvo-muted">{emptyMessage}</p>
      ) : (
        <div className="zarvo-scenario-grid">
          {shown.map((preset) => (
            <ScenarioCard
              key={preset.id}
              preset={preset}
              selected={preset.id === selected.id}
              choices={choices}
              texts={texts}
              onChoose={onChoose}
            />
          ))}
        </div>
      )}
      <div className="zarvo-subcard zarvo-stack">
        <span className="zarvo-muted">{texts.selectedScenario}</span>
        <strong>{localizedSelected.shortLabel}</strong>
        <p className="zarvo-muted">{localizedSelected.description}</p>
        <p className="zarvo-muted">{texts.gptContext(buildBatchContext(selected))}</p>
      </div>
    </div>
  );
}
