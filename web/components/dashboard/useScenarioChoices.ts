"use client";

import { useCallback, useEffect, useState } from "react";
import {
  DEFAULT_BATCH_SCENARIO_ID,
  DEFAULT_TRAINING_SCENARIO_ID,
  checkNewCustomCategory,
  getBatchScenarioPresetById,
  keepPickerStateValid,
  loadScenarioChoices,
  newCustomCategoryId,
  sortCustomCategories,
  storeCategoryAssignment,
  storeCustomCategories,
  storeFavorites,
  storeScenarioFilter,
  storeSelectedBatchScenario,
  toggleFavorite,
} from "@/lib/scenarios";
import type { CategoryCreateError, ScenarioPickerState, SceneType } from "@/lib/scenarios";

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The picker state that both scenario pickers of the dashboard share, kept in local storage. */
export function useScenarioChoices() {
  const [picker, setPickerState] = useState<ScenarioPickerState>({
    favorites: [],
    filter: "all",
    categories: [],
    assignmentId: "",
  });
  const [batchScenarioId, setBatchScenarioId] = useState(DEFAULT_BATCH_SCENARIO_ID);
  const [trainingScenarioId, setTrainingScenarioId] = useState(DEFAULT_TRAINING_SCENARIO_ID);
  const [trainingSceneType, setTrainingSceneType] = useState<SceneType>(
    getBatchScenarioPresetById(DEFAULT_TRAINING_SCENARIO_ID)?.sceneType ?? "ceremony",
  );
  const [createText, setCreateTextState] = useState("");
  const [createError, setCreateError] = useState<CategoryCreateError | null>(null);
  const [loaded, setLoaded] = useState(false);

  const setPicker = useCallback(
    (change: (state: ScenarioPickerState) => ScenarioPickerState) =>
      setPickerState((state) => keepPickerStateValid(change(state))),
    [],
  );

  useEffect(() => {
    const storage = pageStorage();
    if (storage) {
      const { selectedBatchId, ...stored } = loadScenarioChoices(storage);
      setPickerState(keepPickerStateValid(stored));
      setBatchScenarioId(selectedBatchId);
    }
    setLoaded(true);
  }, []);

  // Written only once loading is done; the first pass writes the corrected values back.
  useEffect(() => {
    const storage = pageStorage();
    if (loaded && storage) storeFavorites(storage, picker.favorites);
  }, [loaded, picker.favorites]);
  useEffect(() => {
    const storage = pageStorage();
    if (loaded && storage) storeScenarioFilter(storage, picker.filter);
  }, [loaded, picker.filter]);
  useEffect(() => {
    const storage = pageStorage();
    if (loaded && storage) storeCustomCategories(storage, picker.categories);
  }, [loaded, picker.categories]);
  useEffect(() => {
    const storage = pageStorage();
    if (loaded && storage) storeCategoryAssignment(storage, picker.assignmentId);
  }, [loaded, picker.assignmentId]);
  useEffect(() => {
    const storage = pageStorage();
    if (loaded && storage) storeSelectedBatchScenario(storage, batchScenarioId);
  }, [loaded, batchScenarioId]);

  const chooseTrainingScenario = useCallback((id: string) => {
    setTrainingScenarioId(id);
    const preset = getBatchScenarioPresetById(id);
    if (preset) setTrainingSceneType(preset.sceneType);
  }, []);

  const createCategory = useCallback(() => {
    const checked = checkNewCustomCategory(createText, picker.categories);
    if ("error" in checked) {
      setCreateError(checked.error);
      return;
    }
    const id = newCustomCategoryId();
    setPicker((state) => ({
      ...state,
      categories: sortCustomCategories([...state.categories, { id, label: checked.label, scenarioIds: [] }]),
      filter: id,
      assignmentId: id,
    }));
    setCreateTextState("");
    setCreateError(null);
  }, [createText, picker.categories, setPicker]);

  const deleteCategory = useCallback(
    (id: string) => {
      setPicker((state) => ({ ...state, categories: state.categories.filter((category) => category.id !== id) }));
      setCreateError(null);
    },
    [setPicker],
  );

  // Adds the preset to the assignment category, or takes it out when it is there.
  const toggleAssignment = useCallback(
    (presetId: string) => {
      setPicker((state) => ({
        ...state,
        categories: state.categories.map((category) => {
          if (category.id !== state.assignmentId) return category;
          const scenarioIds = category.scenarioIds.includes(presetId)
            ? category.scenarioIds.filter((entry) => entry !== presetId)
            : [...category.scenarioIds, presetId];
          return { ...category, scenarioIds };
        }),
      }));
      setCreateError(null);
    },
    [setPicker],
  );

  return {
    picker,
    loaded,
    batchScenarioId,
    trainingScenarioId,
    trainingSceneType,
    createText,
    createError,
    setBatchScenarioId,
    chooseTrainingScenario,
    setFilter: (filter: string) => setPicker((state) => ({ ...state, filter })),
    setAssignment: (assignmentId: string) => setPicker((state) => ({ ...state, assignmentId })),
    // Pressing a category chip makes it both the filter and the assignment category.
    focusCategory: (id: string) => setPicker((state) => ({ ...state, filter: id, assignmentId: id })),
    toggleFavorite: (id: string) =>
      setPicker((state) => ({ ...state, favorites: toggleFavorite(state.favorites, id) })),
    setCreateText: (text: string) => {
      setCreateTextState(text);
      setCreateError(null);
    },
    createCategory,
    deleteCategory,
    toggleAssignment,
  };
}

export type ScenarioChoices = ReturnType<typeof useScenarioChoices>;
