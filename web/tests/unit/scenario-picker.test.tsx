import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { I18nProvider } from "@/components/I18nProvider";
import { ScenarioPicker } from "@/components/dashboard/ScenarioPicker";
import { useScenarioChoices } from "@/components/dashboard/useScenarioChoices";
import { DEFAULT_BATCH_SCENARIO_ID, resolveSelectedPreset } from "@/lib/scenarios";

function BatchPicker() {
  const choices = useScenarioChoices();
  return (
    <ScenarioPicker
      title="Batch scenario"
      body="body"
      selected={resolveSelectedPreset(choices.batchScenarioId, DEFAULT_BATCH_SCENARIO_ID)}
      onChoose={choices.setBatchScenarioId}
      choices={choices}
    />
  );
}

const stored = (key: string) => window.localStorage.getItem(`zarvo.${key}`);
const show = async () => {
  window.localStorage.setItem("zarvo.locale", "en");
  await act(async () =>
    render(
      <I18nProvider>
        <BatchPicker />
      </I18nProvider>,
    ),
  );
};
const card = (id: string) => document.querySelector(`[data-scenario-id="${id}"]`) as HTMLElement;
// The card's own choosing button: the first of its buttons, ahead of the star.
const choose = (id: string) => within(card(id)).getAllByRole("button")[0];

beforeEach(() => window.localStorage.clear());
afterEach(cleanup);

describe("scenario picker", () => {
  it("writes the corrected values back once loaded", async () => {
    window.localStorage.setItem("zarvo.customBatchScenarioCategories", "{}");
    window.localStorage.setItem("zarvo.batchScenarioFavorites", "not json");
    window.localStorage.setItem("zarvo.customBatchScenarioAssignment", "custom:gone");
    await show();
    expect([stored("customBatchScenarioCategories"), stored("batchScenarioFavorites")]).toEqual(["[]", "[]"]);
    expect([stored("batchScenarioFilter"), stored("selectedBatchScenario")]).toEqual(["all", "golden_hour_couples"]);
    expect(stored("customBatchScenarioAssignment")).toBeNull();
  });

  it("the star marks a favourite without choosing; the card's text chooses it", async () => {
    await show();
    const star = within(card("sparkler_exit_night")).getByRole("button", {
      name: "Add Sparkler exit at night to favorites",
    });
    await act(async () => fireEvent.click(star));
    expect(stored("batchScenarioFavorites")).toBe('["sparkler_exit_night"]');
    expect(choose("golden_hour_couples").getAttribute("aria-pressed")).toBe("true");
    // The favourites strip shows the short label.
    expect(screen.getByRole("button", { name: "Sparkler exit" })).toBeTruthy();

    // The choosing button names the preset but not the star.
    expect(choose("ceremony_indoor_dim").textContent).toMatch(/^Indoor ceremony dim light/);
    expect(choose("ceremony_indoor_dim").textContent).not.toMatch(/[☆★]|favorites/);
    await act(async () => fireEvent.click(choose("ceremony_indoor_dim")));
    expect(stored("selectedBatchScenario")).toBe("ceremony_indoor_dim");
    expect(choose("ceremony_indoor_dim").getAttribute("aria-pressed")).toBe("true");
    expect(card("ceremony_indoor_dim").classList.contains("is-selected")).toBe(true);
    expect(screen.getByText(/^GPT context: Indoor ceremony dim light\. Scene type: ceremony\./)).toBeTruthy();
  });

  it("creates a category, refuses a duplicate in other case, and assigns presets from the cards", async () => {
    await show();
    const field = screen.getByPlaceholderText("For example civil ceremony winter / luxury indoor");
    const create = screen.getByRole("button", { name: "Create category" });
    fireEvent.change(field, { target: { value: "  Winter   Hochzeit " } });
    await act(async () => fireEvent.click(create));
    const [category] = JSON.parse(stored("customBatchScenarioCategories")!);
    expect(category.label).toBe("Winter Hochzeit");
    expect(category.id).toMatch(/^custom:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect([stored("batchScenarioFilter"), stored("customBatchScenarioAssignment")]).toEqual([
      category.id,
      category.id,
    ]);
    expect(screen.getByText("This custom category does not contain any scenarios yet.")).toBeTruthy();

    fireEvent.change(field, { target: { value: "winter HOCHZEIT" } });
    await act(async () => fireEvent.click(create));
    expect(screen.getByRole("alert").textContent).toBe("This custom category already exists.");
    fireEvent.change(field, { target: { value: "winter HOCHZEIT!" } });
    expect(screen.queryByRole("alert")).toBeNull();

    // Back to all presets, then add one to the category from its card.
    fireEvent.change(screen.getByLabelText("Category"), { target: { value: "all" } });
    await act(async () =>
      fireEvent.click(within(card("blue_hour_romance")).getByRole("button", { name: "Add to category" })),
    );
    expect(JSON.parse(stored("customBatchScenarioCategories")!)[0].scenarioIds).toEqual(["blue_hour_romance"]);
    expect(within(card("blue_hour_romance")).getByText("Remove from Winter Hochzeit")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete Winter Hochzeit" })));
    expect(stored("customBatchScenarioCategories")).toBe("[]");
    expect(stored("customBatchScenarioAssignment")).toBeNull();
  });
});
