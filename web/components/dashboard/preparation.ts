// What differs between the desktop shell and an ordinary browser when the dashboard prepares
// images, uploads their proxies and writes results: one interface, two implementations, and the
// dashboard chooses one of them once, when it is shown.
import type { ComponentType } from "react";
import type { JobStatusResponseDto, ParameterSet, TrainingPair } from "@/lib/api";
import type { LocalOutputRow, PreparedImage, PreparedSelection } from "@/lib/batch";
import type { DashboardTexts } from "./texts";

/** A pair's two images, prepared and uploaded: everything of a `TrainingPair` but its labels,
    in the order in which the pair lists them. */
export type PairImages = Pick<
  TrainingPair,
  "beforeProxy" | "afterProxy" | "beforeExif" | "afterExif" | "beforeAnalysis" | "afterAnalysis"
>;

/** Where the training pair's object keys go. */
export type PairKeys = { userId: string; versionLabel: string };

/** The controls that choose the batch's sources; a failure to choose goes to `onFailed`. */
export type BatchPickerProps<Source> = {
  texts: DashboardTexts;
  busy: boolean;
  onChosen: (sources: Source[]) => void;
  onFailed: (failure: unknown) => void;
};

/** The controls that choose one image each for the before and the after side of a pair. */
export type PairPickerProps<Source> = {
  texts: DashboardTexts;
  onChosen: (side: "before" | "after", source: Source | null) => void;
};

export interface Preparation<Source> {
  BatchPicker: ComponentType<BatchPickerProps<Source>>;
  PairPicker: ComponentType<PairPickerProps<Source>>;
  /** The fixed message for a failure while choosing or preparing the batch. */
  batchFailureText: keyof DashboardTexts;
  /** The message when a pair is stored with a side not chosen. */
  missingPairText: keyof DashboardTexts;
  /** How a chosen source is named in the pair card. */
  sourceName(source: Source): string;
  /** The sources that could be prepared and those that could not; `onSettled` counts both. */
  prepareBatch(
    sources: readonly Source[],
    userId: string,
    batchKey: string,
    onSettled?: (settled: number) => void,
  ): Promise<PreparedSelection>;
  uploadProxies(
    images: readonly PreparedImage[],
    accessToken: string,
    locale: string,
    onUploaded?: (uploaded: number) => void,
  ): Promise<void>;
  /** The local results of a finished job for all prepared images, duplicates included; none where
      the page cannot write files. */
  writeOutputs(
    parameters: readonly ParameterSet[],
    job: JobStatusResponseDto,
    images: readonly PreparedImage[],
    onWritten?: (written: number, total: number) => void,
  ): Promise<LocalOutputRow[]>;
  /** Both images of a pair prepared and their proxies uploaded. */
  preparePair(before: Source, after: Source, keys: PairKeys, accessToken: string, locale: string): Promise<PairImages>;
}
