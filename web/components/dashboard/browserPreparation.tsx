// In an ordinary browser: files come from file inputs, the page decodes and proxies them on a
// canvas and uploads the proxy data itself; nothing is written locally.
import type { ChangeEvent } from "react";
import { PROXY_MAX_EDGE, browserTrainingObjectKey, proxyDescriptor } from "@/lib/batch";
import type { BrowserProxy } from "@/lib/browser-prep";
import { BROWSER_ACCEPT, prepareBrowserBatch, prepareBrowserPairImage, uploadProxiesBrowser } from "@/lib/browser-prep";
import type { BatchPickerProps, PairPickerProps, Preparation } from "./preparation";

function BrowserBatchPicker({ texts, onChosen }: BatchPickerProps<File>) {
  return (
    <label className="zarvo-label">
      {texts.chooseBrowserFiles}
      <input
        className="zarvo-input"
        type="file"
        accept={BROWSER_ACCEPT}
        multiple
        data-testid="browser-files"
        onChange={(event: ChangeEvent<HTMLInputElement>) => {
          // An emptied input (a cancelled chooser, in some browsers) is no new selection.
          const files = Array.from(event.target.files ?? []);
          if (files.length > 0) onChosen(files);
        }}
      />
    </label>
  );
}

function BrowserPairPicker({ texts, onChosen }: PairPickerProps<File>) {
  const input = (side: "before" | "after") => (
    <label className="zarvo-label">
      {side === "before" ? texts.beforeReference : texts.afterReference}
      <input
        className="zarvo-input"
        type="file"
        accept={BROWSER_ACCEPT}
        data-testid={`${side}-reference`}
        onChange={(event) => onChosen(side, event.target.files?.[0] ?? null)}
      />
    </label>
  );
  return (
    <div className="zarvo-grid zarvo-two-up">
      {input("before")}
      {input("after")}
    </div>
  );
}

const pairProxyDescriptor = (
  keys: { userId: string; versionLabel: string },
  side: "before" | "after",
  file: File,
  proxy: BrowserProxy,
) =>
  proxyDescriptor(browserTrainingObjectKey(keys.userId, keys.versionLabel, 1, side, file.name), {
    maxEdge: PROXY_MAX_EDGE,
    width: proxy.width,
    height: proxy.height,
    byteSize: proxy.blob.size,
  });

export const browserPreparation: Preparation<File> = {
  BatchPicker: BrowserBatchPicker,
  PairPicker: BrowserPairPicker,
  batchFailureText: "failedPrepareBrowserBatchFiles",
  missingPairText: "chooseBothBrowserFiles",
  sourceName: (file) => file.name,
  prepareBatch: prepareBrowserBatch,
  uploadProxies: (images, accessToken, locale) =>
    uploadProxiesBrowser(
      images.map((image) => ({ proxyDescriptor: image.proxyDescriptor, proxyBlob: image.proxyBlob as Blob })),
      accessToken,
      locale,
    ),
  writeOutputs: async () => [],
  async preparePair(beforeFile, afterFile, keys, accessToken, locale) {
    const before = await prepareBrowserPairImage(beforeFile);
    const after = await prepareBrowserPairImage(afterFile);
    const beforeProxy = pairProxyDescriptor(keys, "before", beforeFile, before.proxy);
    const afterProxy = pairProxyDescriptor(keys, "after", afterFile, after.proxy);
    await uploadProxiesBrowser(
      [
        { proxyDescriptor: beforeProxy, proxyBlob: before.proxy.blob },
        { proxyDescriptor: afterProxy, proxyBlob: after.proxy.blob },
      ],
      accessToken,
      locale,
    );
    return {
      beforeProxy,
      afterProxy,
      beforeExif: before.exif,
      afterExif: after.exif,
      beforeAnalysis: before.proxy.analysis!,
      afterAnalysis: after.proxy.analysis!,
    };
  },
};
