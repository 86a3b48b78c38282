// Where feedback goes and the project's web site: settings of the build, empty unless the
// build gives them (the service's origin must then also stand in the page policy's
// connect-src list). Without a service the form offers to copy the message instead.
declare const __NIMBRA_FEEDBACK_URL__: string | undefined;
declare const __NIMBRA_FEEDBACK_SITE__: string | undefined;

export const FEEDBACK_URL: string = typeof __NIMBRA_FEEDBACK_URL__ === 'string' ? __NIMBRA_FEEDBACK_URL__.trim() : '';
export const FEEDBACK_SITE: string = typeof __NIMBRA_FEEDBACK_SITE__ === 'string' ? __NIMBRA_FEEDBACK_SITE__.trim() : '';
