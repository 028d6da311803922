import { memo } from "react";
import type { PreparedImage } from "@/lib/batch";
import { fill } from "@/lib/i18n";
import type { DashboardTexts } from "./texts";

/** The chosen images as prepared, duplicates marked. */
function PreparedImagesCardView({ prepared, t }: { prepared: readonly PreparedImage[]; t: DashboardTexts }) {
  const fileNames = new Map(prepared.map((image) => [image.requestImage.clientImageId, image.requestImage.fileName]));
  return (
    <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-prepared-title" data-testid="prepared-card">
      <h2 id="zarvo-prepared-title">{t.preparedImagesTitle}</h2>
      {prepared.length === 0 ? (
        <p className="zarvo-muted">{t.noImagesSelected}</p>
      ) : (
        <div className="zarvo-grid zarvo-two-up">
          {prepared.map((image) => (
            <article
              className="zarvo-subcard zarvo-stack"
              key={image.requestImage.clientImageId}
              data-testid="prepared-image"
            >
              <strong className="zarvo-path">{image.requestImage.fileName}</strong>
              <span className="zarvo-muted">{fill(t.format, image.requestImage.sourceFormat)}</span>
              <span className="zarvo-muted">{fill(t.artifacts, image.requestImage.outputArtifacts.join(", "))}</span>
              <span className="zarvo-muted" data-testid="prepared-status">
                {image.duplicateOf
                  ? `${fill(t.duplicateOf, fileNames.get(image.duplicateOf) ?? image.duplicateOf)} ${
                      image.originalBy === "name" ? t.originalByName : t.originalByOrder
                    }`
                  : t.readyForUpload}
              </span>
              {image.localPath ? <span className="zarvo-muted zarvo-path">{fill(t.path, image.localPath)}</span> : null}
            </article>
          ))}
        </div>
      )}
    </section>
  );
}

// Renders again only when its own data changes, not with every step of a running batch.
export const PreparedImagesCard = memo(PreparedImagesCardView);
