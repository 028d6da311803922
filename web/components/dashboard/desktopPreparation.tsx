// Inside the desktop shell: files come from the shell's file dialog as paths, the shell's
// commands make the proxies and upload them, and a finished job is written next to its sources.
import { useI18n } from "@/components/I18nProvider";
import {
  desktopTrainingObjectKey,
  prepareDesktopPair,
  prepareDesktopSelection,
  proxyDescriptor,
  uploadProxiesNative,
  writeLocalOutputs,
} from "@/lib/batch";
import { imageDialogOptions, openFileDialog, toPathList } from "@/lib/bridge";
import type { BatchPickerProps, PairPickerProps, Preparation } from "./preparation";

function DesktopBatchPicker({ texts, busy, onChosen, onFailed }: BatchPickerProps<string>) {
  const { locale } = useI18n();
  async function choose() {
    try {
      const paths = toPathList(await openFileDialog(imageDialogOptions(true, locale)));
      if (paths.length > 0) onChosen(paths);
    } catch (failure) {
      onFailed(failure);
    }
  }
  return (
    <div className="zarvo-actions">
      <button className="zarvo-button secondary" type="button" disabled={busy} onClick={choose}>
        {texts.selectLocalFiles}
      </button>
    </div>
  );
}

function DesktopPairPicker({ texts, onChosen }: PairPickerProps<string>) {
  const { locale } = useI18n();
  async function choose(side: "before" | "after") {
    try {
      const [first] = toPathList(await openFileDialog(imageDialogOptions(false, locale)));
      if (first !== undefined) onChosen(side, first);
    } catch {
      // The choice stays as it was; a refused dialog has nothing to tell the user here.
    }
  }
  return (
    <div className="zarvo-actions">
      <button className="zarvo-button secondary" type="button" onClick={() => choose("before")}>
        {texts.selectBefore}
      </button>
      <button className="zarvo-button secondary" type="button" onClick={() => choose("after")}>
        {texts.selectAfter}
      </button>
    </div>
  );
}

export const desktopPreparation: Preparation<string> = {
  BatchPicker: DesktopBatchPicker,
  PairPicker: DesktopPairPicker,
  batchFailureText: "failedSelectDesktopFiles",
  missingPairText: "selectBothReferences",
  sourceName: (path) => path,
  prepareBatch: prepareDesktopSelection,
  uploadProxies: (images, accessToken, locale, onUploaded) =>
    uploadProxiesNative(
      images.map((image) => ({ proxyDescriptor: image.proxyDescriptor, proxyPath: image.proxyPath ?? "" })),
      accessToken,
      locale,
      onUploaded,
    ),
  writeOutputs: writeLocalOutputs,
  async preparePair(before, after, { userId, versionLabel }, accessToken, locale) {
    const prep = await prepareDesktopPair(before, after);
    const beforeProxy = proxyDescriptor(
      desktopTrainingObjectKey(userId, versionLabel, "before", before),
      prep.beforeProxy,
    );
    const afterProxy = proxyDescriptor(desktopTrainingObjectKey(userId, versionLabel, "after", after), prep.afterProxy);
    await uploadProxiesNative(
      [
        { proxyDescriptor: beforeProxy, proxyPath: prep.beforeProxy.path },
        { proxyDescriptor: afterProxy, proxyPath: prep.afterProxy.path },
      ],
      accessToken,
      locale,
    );
    return {
      beforeProxy,
      afterProxy,
      beforeExif: prep.beforeExif,
      afterExif: prep.afterExif,
      beforeAnalysis: prep.beforeProxy.analysis,
      afterAnalysis: prep.afterProxy.analysis,
    };
  },
};
